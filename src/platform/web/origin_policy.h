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

class OriginPolicy {
 public:
  // A comma list of origins; "*" allows any. Throws std::invalid_argument naming an entry that is not an http(s)
  // origin: a mistyped entry would otherwise refuse its site without a word.
  static OriginPolicy FromList(std::string_view list);
  // The origins of these URLs; a URL that is not an absolute http(s) one (an unset base URL) adds nothing.
  static OriginPolicy FromUrls(const std::vector<std::string>& urls);

  // Whether a page of this origin (or of this URL) may be answered; an empty text never is.
  bool Allows(std::string_view origin) const;

 private:
  OriginPolicy() = default;

  bool any_ = false;
  std::vector<std::string> origins_;
};

}  // namespace web
