// Which browser origins may use the service with the user's cookies: the list of QUORVANE_CORS_ORIGINS ("*" for
// any), or by default the origins of the service's own base URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// "scheme://host[:port]" in lower case with the scheme's default port left out, whatever path follows; nullopt
// for a text that is not an absolute http(s) URL.
std::optional<std::string> OriginOf(std::string_view url);

// The same normal form for a text that is an origin and nothing more, as browsers send it in "Origin": an http(s)
// scheme, a host of letters, digits, "." and "-" (or a bracketed IPv6 address) and an optional port; nullopt for
// anything else, a path, a trailing "/", user information or "null" among them.
std::optional<std::string> BareOrigin(std::string_view origin);

class OriginPolicy {
 public:
  // A comma list of origins; "*" allows any. Throws std::invalid_argument naming an entry that is not an http(s)
  // origin: a mistyped entry would otherwise refuse its site without a word.
  static OriginPolicy FromList(std::string_view list);
  // The origins of these URLs; a URL that is not an absolute http(s) one (an unset base URL) adds nothing.
  static OriginPolicy FromUrls(const std::vector<std::string>& urls);

  // The normal form of an "Origin" header that the policy allows (BareOrigin: what else a browser could be said to
  // send is never allowed, nor echoed), or nullopt.
  std::optional<std::string> Allowed(std::string_view origin) const;
  bool Allows(std::string_view origin) const { return Allowed(origin).has_value(); }
  // Whether a page of this URL (a "Referer") may be answered: the policy allows its origin.
  bool AllowsPage(std::string_view url) const;

 private:
  OriginPolicy() = default;

  bool any_ = false;
  std::vector<std::string> origins_;
};

}  // namespace web
