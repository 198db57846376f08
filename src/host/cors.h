// Marks every answer for browsers and answers preflight requests.
#pragma once

#include <memory>

#include "host/origin_policy.h"
#include "platform/web/app.h"

namespace host {

// The request's origin is echoed in "Access-Control-Allow-Origin" only when the policy allows it (with
// "Vary: Origin", as the answer depends on it); OPTIONS is answered 204 with an empty body and stops the chain.
web::Middleware Cors(std::shared_ptr<const OriginPolicy> policy);

}  // namespace host
