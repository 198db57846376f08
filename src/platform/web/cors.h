// Marks every answer for browsers and answers preflight requests before authentication sees them.
#pragma once

#include <memory>

#include "platform/web/app.h"
#include "platform/web/origin_policy.h"

namespace web {

// Sets the CORS headers on every answer. "Access-Control-Allow-Origin" echoes the request's "Origin" only when
// the policy allows it: with credentials allowed, echoing any origin would let every site read the user's data.
// OPTIONS is answered 204 with an empty body and stops the chain.
web::Middleware Cors(std::shared_ptr<const OriginPolicy> policy);

}  // namespace web
