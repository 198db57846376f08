/*
 * Reduces URLs to a comparable origin text and tests browser-sent origins against a stored list.
 * FromList and FromUrls store origins in the form OriginOf returns, so Allowed can find a match by
 * plain string equality. OriginOf tolerates a path after the host, which suits configured URLs and
 * page addresses, while BareOrigin refuses one and guards each lookup.
 */
#include "platform/web/origin_policy.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text/text.h"

namespace web {

std::optional<std::string> OriginOf(std::string_view url) {
  url = text::Trim(url);
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = text::ToLower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string host = text::ToLower(authority);
  // The last colon is taken: in "[::1]" a "]" follows it, so there is no port; in "[::1]:8080"
  // none does, so 8080 is the port.
  const auto port_at = host.rfind(':');
  // A colon inside "[...]" belongs to an IPv6 address, not to a port.
  if (port_at != std::string::npos && host.find(']', port_at) == std::string::npos) {
    const std::string port = host.substr(port_at + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) host.resize(port_at);
  }
  if (host.empty()) return std::nullopt;
  return scheme + "://" + host;
}

std::optional<std::string> BareOrigin(std::string_view origin) {
  const auto colon = origin.find("://");
  // OriginOf trims its input, so surrounding blanks have to be refused here.
  if (colon == std::string_view::npos || text::Trim(origin).size() != origin.size()) return std::nullopt;
  // After the host (a bracketed IPv6 address, or letters, digits, "." and "-") only a port may follow; OriginOf
  // checks the scheme and the port's digits.
  std::string_view rest = origin.substr(colon + 3);
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos || close == 1 ||
        rest.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
      return std::nullopt;
    }
    rest.remove_prefix(close + 1);
  } else {
    const auto host_end = std::min(
        rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"), rest.size());
    if (host_end == 0) return std::nullopt;
    rest.remove_prefix(host_end);
  }
  // A lone ":" gets through this test, but OriginOf then refuses the empty port.
  if (!rest.empty() && (rest.front() != ':' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
    return std::nullopt;
  }
  return OriginOf(origin);
}

// Blank entries are skipped, so an empty list yields a policy that allows no origin. Entries after
// "*" are still checked and can still throw.
OriginPolicy OriginPolicy::FromList(std::string_view list) {
  OriginPolicy policy;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view item = text::Trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (item.empty()) continue;
    if (item == "*") {
      policy.any_ = true;
    } else if (auto origin = OriginOf(item)) {
      policy.origins_.push_back(std::move(*origin));
    } else {
      throw std::invalid_argument("QUORVANE_CORS_ORIGINS: \"" + std::string(item) + "\" is not an http(s) origin");
    }
  }
  return policy;
}

OriginPolicy OriginPolicy::FromUrls(const std::vector<std::string>& urls) {
  OriginPolicy policy;
  for (const auto& url : urls) {
    if (auto origin = OriginOf(url)) policy.origins_.push_back(std::move(*origin));
  }
  return policy;
}

std::optional<std::string> OriginPolicy::Allowed(std::string_view origin) const {
  auto normal = BareOrigin(origin);
  // Even with "*" the text must first pass BareOrigin; a refused one is returned as the nullopt it
  // already is.
  if (!normal || any_ || std::find(origins_.begin(), origins_.end(), *normal) != origins_.end()) return normal;
  return std::nullopt;
}

bool OriginPolicy::AllowsPage(std::string_view url) const {
  const auto origin = OriginOf(url);
  return origin && Allows(*origin);
}

}  // namespace web
