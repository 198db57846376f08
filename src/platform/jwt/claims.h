// The time rules a verified token must meet: "exp" and "iat" are required, "nbf" is honoured when present, all
// three are NumericDates (seconds since 1970-01-01 UTC, fractions allowed) read against the injected clock.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/clock/clock.h"
#include "platform/jwt/token.h"

namespace jwt {

// The signature was fine but the claims are not acceptable now (expired, not yet valid, missing or malformed).
class ClaimsError : public TokenError {
 public:
  using TokenError::TokenError;
};

// Throws ClaimsError when "exp" or "iat" is missing or not a number, "nbf" is present and not a number, the
// clock has reached "exp" (a token is valid strictly before it) or has not yet reached "nbf".
void CheckClaims(const nlohmann::json& claims, const clocks::Clock& clock);

}  // namespace jwt
