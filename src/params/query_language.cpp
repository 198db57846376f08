#include "params/query_language.h"

#include <algorithm>

#include "params/field_reference.h"

namespace params {
namespace {

std::string_view MirrorKeyword(std::string_view keyword) {
  if (keyword == "gt") return "lt";
  if (keyword == "ge") return "le";
  if (keyword == "lt") return "gt";
  if (keyword == "le") return "ge";
  return {};
}

std::string WithoutChars(std::string_view text, std::string_view chars) {
  std::string result;
  for (const char c : text) {
    if (chars.find(c) == std::string_view::npos) result.push_back(c);
  }
  return result;
}

}  // namespace

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string> MergeIntervals(std::vector<std::string> items) {
  const std::vector<std::string> original = items;
  for (const auto& item : original) {
    const auto parts = Split(item, ',');
    if (parts.size() < 3) continue;
    const std::string_view mirror_keyword = MirrorKeyword(parts[1]);
    if (mirror_keyword.empty()) continue;
    const auto self = std::find(items.begin(), items.end(), item);
    if (self == items.end()) continue;
    const std::string mirror = parts[0] + "," + std::string(mirror_keyword) + "," + parts[2];
    const auto other = std::find(items.begin(), items.end(), mirror);
    if (other == items.end()) continue;
    // Erase the later position first so the earlier iterator stays valid.
    if (other > self) {
      items.erase(other);
      items.erase(self);
    } else {
      items.erase(self);
      items.erase(other);
    }
    items.push_back(parts[0] + ",eq," + parts[2]);
  }
  return items;
}

SortTerm ParseSortTerm(std::string_view term) {
  if (term.find(",asc") != std::string_view::npos || term.find(",desc") != std::string_view::npos) {
    const auto parts = Split(term, ',');
    const bool applicable = IsFieldReference(parts.front()) && IsDirection(parts.back());
    return {parts.front(), parts.back(), parts.front(), applicable};
  }
  return {std::string(term), {}, WithoutChars(term, ",'()"), IsSortReference(term)};
}

}  // namespace params
