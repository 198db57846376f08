// Which browser origins may use the service with the user's cookies: the list of QUORVANE_CORS_ORIGINS, "*" for
// any, or by default the origins of the service's own base URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// "scheme://host[:port]" in lower case with the scheme's default port left out; nullopt for a text that is not
// an absolute http(s) URL.
std::optional<std::string> OriginOf(std::string_view url);

class OriginPolicy {
 public:
  // setting: the comma list as configured (nullopt when unset); base_urls: used when the setting is unset.
  OriginPolicy(const std::optional<std::string>& setting, const std::vector<std::string>& base_urls);

  bool Allows(std::string_view origin) const;

 private:
  bool any_ = false;
  std::vector<std::string> origins_;
};

}  // namespace host
