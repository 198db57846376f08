// Request authentication: a request passes only with a token signed with the shared key and valid claims, except
// on the skip routes; the verified claims become the request's session object.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/web/app.h"
#include "platform/web/origin_policy.h"

namespace web {

struct JwtSettings {
  std::string auth_url;                  // the authentication service; kept for reference, the checks never call it
  std::vector<std::string> skip_routes;  // passed without a token; a segment that begins with ":" matches any one
  std::string key;                       // the HMAC key shared with the authentication service
  std::shared_ptr<const OriginPolicy> origins;  // pages that may send writes with the token cookie; never null
  const clocks::Clock* clock = &clocks::RealClock();
};

// True when the path matches the route segment by segment, letters compared without regard to case, one trailing
// "/" on either accepted; a ":name" segment matches one non-empty segment.
bool MatchesSkipRoute(std::string_view path, std::string_view route);

// Answers 400 "Token inválido", 401 "Token não informado" or 403 "Token expired" and stops the chain when the
// token is refused, and 403 "Origem não permitida" for a write whose token came from the cookie and whose page
// the origin policy does not allow. A token on a skip route is never refused, and its claims reach the session
// only when it verifies.
web::Middleware Jwt(JwtSettings settings);

// After Jwt: answers 403 {"error": message} and stops the chain for every write (POST, PUT, PATCH, DELETE) whose
// verified token's claim "user" is `user`, an identity that may read but change nothing, whatever the route. Reads,
// and requests without verified claims, go on.
web::Middleware ReadOnlyUser(std::string user, std::string message);

}  // namespace web
