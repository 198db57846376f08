#include "platform/web/cors.h"

#include "platform/web/http_exception.h"

namespace web {

web::Middleware Cors(std::shared_ptr<const OriginPolicy> policy) {
  return [policy = std::move(policy)](web::Request& request, web::Response& response, const web::Next& next) {
    // The normal form is echoed, never the text as it came.
    if (const auto origin = policy->Allowed(request.Header("origin"))) {
      response.SetHeader("Access-Control-Allow-Origin", *origin);
    }
    // The answer depends on the origin whether it is echoed or not, so caches must keep them apart.
    response.SetHeader("Vary", "Origin");
    response.SetHeader("Access-Control-Allow-Credentials", "true");
    response.SetHeader("Access-Control-Allow-Headers",
                       "Accept, Accept-Language, Content-Language, Content-Type, Authorization, Origin, "
                       "X-ReCaptcha, x-system, x-headers, x-public-key, x-hostip, x-exercicio, x-hostusername, "
                       "x-hostname, x-srv-route, x-skip-interceptor, x-username, tj-token, Authorization-Recaptcha, "
                       "x-database, x-port, x-timestamp, x-civora-token, x-tessaro-token, x-web");
    response.SetHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, PATCH, OPTIONS");
    response.SetHeader("Access-Control-Expose-Headers", "");
    if (request.Method() == "OPTIONS") {
      response.Send("").SetStatus(204);
      throw web::Interrupted();
    }
    next();
  };
}

}  // namespace web
