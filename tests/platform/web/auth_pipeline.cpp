/*
 * Builds an application in process, with its middlewares and probe routes registered once in the
 * constructor, and drives single requests through it. Serve turns a method, target and headers
 * into a request, hands it to the application and flattens the response into an Answer. Token and
 * Sign use the same key and clock that the token check receives, so a test decides exactly whether
 * a signature verifies and whether its times hold.
 */
#include "auth_pipeline.h"

#include "platform/http/url.h"
#include "platform/text/text.h"
#include "platform/web/http_exception.h"
#include "platform/web/middlewares.h"

namespace host_test {
namespace {

void AnswerSession(web::Request& request, web::Response& response) {
  response.SetContent({{"session", request.Session() ? *request.Session() : nlohmann::ordered_json()}});
}

}  // namespace

AuthPipeline::AuthPipeline(std::shared_ptr<const web::OriginPolicy> origins) {
  app_.SetPrefix("/quorvane/api");
  app_.Use(web::Jhonson("UTF-8"));
  app_.Use(web::HandleException());
  app_.Use(web::Cors(origins));
  // The check receives a pointer to clock_, so it reads the time that Now() reports. clock_ is
  // declared before app_ and is therefore destroyed after it.
  app_.Use(web::Jwt({.auth_url = "http://auth.example/api/auth/",
                     .skip_routes = {"/quorvane/api/ping", "/quorvane/api/public/:name"},
                     .key = key_,
                     .origins = origins,
                     .clock = &clock_}));
  app_.Use(web::ReadOnlyUser(kReadOnlyUser, "Somente leitura"));
  app_.Get("ping", AnswerSession);
  app_.Get("public/:name", AnswerSession);
  app_.Get("probe", AnswerSession);
  app_.Post("probe", AnswerSession);
  app_.Put("probe", AnswerSession);
  app_.Patch("probe", AnswerSession);
  app_.Delete("probe", AnswerSession);
  app_.Post("token/refresh", AnswerSession);
}

long long AuthPipeline::Now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch()).count();
}

std::string AuthPipeline::Sign(const nlohmann::json& claims, jwt::Algorithm algorithm) const {
  return jwt::Sign(algorithm, claims, key_);
}

std::string AuthPipeline::Token(const std::string& user, jwt::Algorithm algorithm) const {
  return Sign({{"user", user}, {"iat", Now() - 10}, {"exp", Now() + 3600}}, algorithm);
}

Answer AuthPipeline::Serve(const std::string& method, const std::string& target, Headers headers) const {
  web::Request request({method, target, "HTTP/1.1", std::move(headers), "", "127.0.0.1"});
  web::Response response;
  try {
    // An Interrupted that escapes counts as a normal end: what the response holds by then becomes
    // the answer.
    app_.Handle(request, response);
  } catch (const web::Interrupted&) {
  }
  response.Finish();
  Answer answer{response.Status(), response.Body(), {}};
  // Names are lowered so that tests can look them up in one spelling; a repeated name keeps its
  // last value.
  for (const auto& [name, value] : response.Headers())
    answer.headers[text::ToLower(name)] = value;
  return answer;
}

std::string CookieObject(const nlohmann::json& members) {
  return "_token=" + http::PercentEncode(members.dump());
}

}  // namespace host_test
