/*
 * Cuts request text into parts and rewrites it. Split is the base of the rest: MergeIntervals
 * breaks each item into field, keyword and values with it and pairs opposite bounds through a map
 * of positions, while ParseSortTerm parts a field from its direction. Nothing is kept between
 * calls, and an unusable sort term is flagged in the result.
 */
#include "params/query_language.h"

#include <deque>
#include <unordered_map>

#include "params/field_reference.h"
#include "platform/text/text.h"

namespace params {
namespace {

// The empty result marks a keyword without a mirror, on which MergeIntervals leaves the item
// alone. The comparison is exact, so the keyword must already be in lower case.
std::string_view MirrorKeyword(std::string_view keyword) {
  if (keyword == "gt") return "lt";
  if (keyword == "ge") return "le";
  if (keyword == "lt") return "gt";
  if (keyword == "le") return "ge";
  return {};
}

std::string ToLowerKeyword(std::string_view keyword) {
  return text::ToLower(keyword);
}

// An item's text with its keyword replaced: what a pair is matched on.
std::string IntervalKey(const std::vector<std::string>& parts, std::string_view keyword) {
  std::string key = parts[0] + "," + std::string(keyword);
  for (size_t i = 2; i < parts.size(); ++i)
    key += "," + parts[i];
  return key;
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
    // Returning only after the push gives an empty text one empty part, so callers may read the
    // first part unchecked.
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string> MergeIntervals(std::vector<std::string> items) {
  // The positions of the items not yet merged, by their text with the keyword in lower case; a pair is looked up
  // instead of searched for, so the walk is linear in the items.
  std::unordered_map<std::string, std::deque<size_t>> waiting;
  std::vector<std::vector<std::string>> parts_of(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    parts_of[i] = Split(items[i], ',');
    if (parts_of[i].size() > 1) waiting[IntervalKey(parts_of[i], ToLowerKeyword(parts_of[i][1]))].push_back(i);
  }
  std::vector<bool> merged(items.size(), false);
  std::vector<std::string> equalities;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& parts = parts_of[i];
    if (parts.size() < 3) continue;
    const std::string keyword = ToLowerKeyword(parts[1]);
    const std::string_view mirror_keyword = MirrorKeyword(keyword);
    if (mirror_keyword.empty()) continue;
    // The front of the queue may be another item with the same text as item i. Equal texts are
    // interchangeable, and an empty queue means that all of them are already merged.
    const auto self = waiting.find(IntervalKey(parts, keyword));
    if (self == waiting.end() || self->second.empty()) continue;
    // The key holds only the first value, so the mirror must have exactly three parts: "a,ge,5,9"
    // pairs with "a,le,5" and gives "a,eq,5".
    const auto other = waiting.find(IntervalKey({parts[0], {}, parts[2]}, mirror_keyword));
    if (other == waiting.end() || other->second.empty()) continue;
    merged[self->second.front()] = true;
    merged[other->second.front()] = true;
    self->second.pop_front();
    other->second.pop_front();
    equalities.push_back(parts[0] + ",eq," + parts[2]);
  }
  std::vector<std::string> result;
  result.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!merged[i]) result.push_back(std::move(items[i]));
  }
  for (auto& equality : equalities)
    result.push_back(std::move(equality));
  return result;
}

SortTerm ParseSortTerm(std::string_view term) {
  if (term.find(",asc") != std::string_view::npos || term.find(",desc") != std::string_view::npos) {
    const auto parts = Split(term, ',');
    const bool applicable = IsFieldReference(parts.front()) && IsDirection(parts.back());
    return {parts.front(), parts.back(), parts.front(), applicable};
  }
  // The base name loses its punctuation: "upper(name)" gives "uppername".
  return {std::string(term), {}, WithoutChars(term, ",'()"), IsSortReference(term)};
}

}  // namespace params
