#include "platform/http/response.h"

#include "platform/text/text.h"

namespace http {

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [header, value] : headers) {
    if (text::EqualsIgnoreCase(header, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> Response::CookieSet(std::string_view name) const {
  constexpr std::string_view kSpaceAndTab = " \t";
  std::optional<std::string> cookie;
  for (const auto& [header, value] : headers) {
    if (!text::EqualsIgnoreCase(header, "Set-Cookie")) continue;
    const std::string_view pair = std::string_view(value).substr(0, value.find(';'));
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos || text::Trim(pair.substr(0, equals), kSpaceAndTab) != name) continue;
    cookie = std::string(name) + "=" + std::string(text::Trim(pair.substr(equals + 1), kSpaceAndTab));
  }
  return cookie;
}

}  // namespace http
