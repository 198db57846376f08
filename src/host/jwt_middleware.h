// Request authentication: a request passes only with a token signed with the shared key and valid claims, except
// on the skip routes; the verified claims become the request's session object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/origin_policy.h"
#include "platform/clock/clock.h"
#include "platform/web/app.h"

namespace host {

struct JwtSettings {
  std::string auth_url;                  // the authentication service, kept for reference; the checks do not call it
  std::vector<std::string> skip_routes;  // a segment that begins with ":" matches any one segment
  std::string key;
  std::shared_ptr<const OriginPolicy> origins;
  const clocks::Clock* clock = &clocks::RealClock();
};

// True when the path matches the route as a whole, letters compared without regard to case.
bool MatchesSkipRoute(std::string_view path, std::string_view route);

web::Middleware Jwt(JwtSettings settings);

}  // namespace host
