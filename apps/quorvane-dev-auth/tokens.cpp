/*
 * Builds JSON claims and signs them with the key the caller passes in. Each public function reads
 * the clock once, so "exp" minus "iat" is exactly the lifetime, and the two tokens inside one
 * cookie share the same "iat".
 */
#include "tokens.h"

#include <nlohmann/json.hpp>

#include "platform/http/url.h"

namespace devauth {
namespace {

constexpr char kAnonymousUser[] = "anonimo";
constexpr std::chrono::seconds kAccessTtl{3600};
constexpr std::chrono::seconds kRefreshTtl{24 * 3600};

long long EpochSeconds(const clocks::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.Now().time_since_epoch()).count();
}

}  // namespace

std::string UserToken(const UserTokenOptions& options, const std::string& key, const clocks::Clock& clock) {
  const long long now = EpochSeconds(clock);
  nlohmann::json claims = {{"user", options.user}, {"iat", now}, {"exp", now + options.ttl.count()}};
  // An unset option leaves its claim out altogether instead of writing null.
  if (options.name) claims["name"] = *options.name;
  if (options.type) claims["type"] = *options.type;
  return jwt::Sign(options.algorithm, claims, key);
}

std::string AnonymousCookie(bool secure, const std::string& key, const clocks::Clock& clock) {
  const long long now = EpochSeconds(clock);
  const nlohmann::json access = {{"user", kAnonymousUser}, {"iat", now}, {"exp", now + kAccessTtl.count()}};
  // With now = 1000, the access token expires at 4600 and the refresh token at 87400.
  const nlohmann::json refresh = {{"user", kAnonymousUser}, {"iat", now}, {"exp", now + kRefreshTtl.count()}};
  const nlohmann::json keys = {{"access_key", jwt::Sign(jwt::Algorithm::kHs256, access, key)},
                               {"refresh_key", jwt::Sign(jwt::Algorithm::kHs256, refresh, key)}};
  const char* attributes = secure ? "Path=/; Secure; HttpOnly; SameSite=None" : "Path=/; SameSite=None";
  // JSON is full of quotes and commas, which a cookie value may not carry raw, hence the encoding.
  return "_token= " + http::PercentEncode(keys.dump()) + ";" + attributes;
}

}  // namespace devauth
