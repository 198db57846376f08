// GET /api/auth/anonymous: 204 with the cookie "_token" that grants an anonymous token. The cookie is Secure and
// HttpOnly unless the query asks for "unsecure=S", which a caller on plain HTTP does so that the cookie comes back.
#pragma once

#include <string>

#include "platform/clock/clock.h"
#include "quorvane-host/http_server.h"

namespace devauth {

// The handler keeps the key and the clock; the clock must outlive it.
webhost::Handler AnonymousHandler(std::string key, const clocks::Clock& clock);

}  // namespace devauth
