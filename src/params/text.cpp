#include "params/text.h"

#include "platform/web/text.h"

namespace params {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  while (true) {
    const auto at = from.empty() ? std::string_view::npos : text.find(from);
    result.append(text.substr(0, at));
    if (at == std::string_view::npos) return result;
    result.append(to);
    text.remove_prefix(at + from.size());
  }
}

std::string EraseAllIgnoreCase(std::string_view text, std::string_view part) {
  if (part.empty()) return std::string(text);
  const std::string lower_text = web::ToLower(text);
  const std::string lower_part = web::ToLower(part);
  std::string result;
  size_t from = 0;
  for (auto at = lower_text.find(lower_part); at != std::string::npos; at = lower_text.find(lower_part, from)) {
    result.append(text.substr(from, at - from));
    from = at + part.size();
  }
  result.append(text.substr(from));
  return result;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && web::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace params
