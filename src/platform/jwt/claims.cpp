/*
 * Checks a decoded payload's time claims against the current time. All three claims are looked up
 * before any comparison, so a missing or malformed one is reported ahead of expiry.
 */
#include "platform/jwt/claims.h"

#include <chrono>
#include <string>

namespace jwt {
namespace {

// nullptr when the claim is absent; ClaimsError when present and not a number.
const nlohmann::json* NumericDate(const nlohmann::json& claims, const char* name) {
  const auto it = claims.find(name);
  if (it == claims.end()) return nullptr;
  if (!it->is_number()) throw ClaimsError(std::string("token claim \"") + name + "\" is not a number");
  return &*it;
}

const nlohmann::json& RequiredNumericDate(const nlohmann::json& claims, const char* name) {
  const nlohmann::json* value = NumericDate(claims, name);
  if (value == nullptr) throw ClaimsError(std::string("token has no \"") + name + "\" claim");
  return *value;
}

}  // namespace

void CheckClaims(const nlohmann::json& claims, const clocks::Clock& clock) {
  if (!claims.is_object()) throw ClaimsError("token claims are not a JSON object");
  const double exp = RequiredNumericDate(claims, "exp").get<double>();
  // Called only for its throw: the value of iat is not compared with the clock.
  RequiredNumericDate(claims, "iat");
  const nlohmann::json* nbf = NumericDate(claims, "nbf");

  const double now = std::chrono::duration<double>(clock.Now().time_since_epoch()).count();
  // With exp 100, a now of 99.5 passes and 100 is refused; with nbf 100, 99.5 is refused and 100
  // passes.
  if (now >= exp) throw ClaimsError("token has expired");
  if (nbf != nullptr && now < nbf->get<double>()) throw ClaimsError("token is not valid yet");
}

}  // namespace jwt
