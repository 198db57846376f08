// Browsers and the pipeline: the CORS headers, preflight requests, which origins are echoed, and writes that
// carry the token cookie from pages the service does not allow.
#include "platform/web/cors.h"

#include <gtest/gtest.h>

#include "auth_pipeline.h"

namespace host_test {
namespace {

// Expected whether or not the origin is allowed. "access-control-allow-origin" is absent from this
// table because it depends on the request, which is also why "vary" must name Origin: a cache must
// not hand one origin's answer to another.
const std::map<std::string, std::string> kFixedHeaders = {
    {"access-control-allow-credentials", "true"},
    {"access-control-allow-headers",
     "Accept, Accept-Language, Content-Language, Content-Type, Authorization, Origin, X-ReCaptcha, x-system, "
     "x-headers, x-public-key, x-hostip, x-exercicio, x-hostusername, x-hostname, x-srv-route, x-skip-interceptor, "
     "x-username, tj-token, Authorization-Recaptcha, x-database, x-port, x-timestamp, x-civora-token, "
     "x-tessaro-token, x-web"},
    {"access-control-allow-methods", "GET, POST, PUT, DELETE, PATCH, OPTIONS"},
    {"access-control-expose-headers", ""},
    {"vary", "Origin"},
};

void ExpectFixedHeaders(const Answer& answer) {
  for (const auto& [name, value] : kFixedHeaders) {
    // Guards the at() below, which would throw on a missing name. A fatal failure returns from
    // this helper only, so the calling test goes on.
    ASSERT_TRUE(answer.HasHeader(name)) << name;
    EXPECT_EQ(answer.headers.at(name), value) << name;
  }
}

// CORS is registered ahead of the token check, so a preflight needs neither a token nor a route.
// "/quorvane/api/agendamentos/7" has no route in this pipeline and "/x" lies outside its prefix,
// yet both get 204.
TEST(CorsTest, PreflightIsAnswered204WithoutAToken) {
  const AuthPipeline pipeline;
  for (const char* target : {"/quorvane/api/probe", "/quorvane/api/agendamentos/7", "/quorvane/api/ping", "/x"}) {
    SCOPED_TRACE(target);
    const auto answer = pipeline.Serve("OPTIONS", target, {{"Origin", kAllowedOrigin}});
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.body, "");
    ExpectFixedHeaders(answer);
    EXPECT_EQ(answer.headers.at("access-control-allow-origin"), kAllowedOrigin);
  }
}

TEST(CorsTest, EchoesOnlyOriginsThePolicyAllows) {
  const AuthPipeline pipeline;
  struct Row {
    Headers headers;
    const char* echoed;  // nullptr: no "Access-Control-Allow-Origin"
  };
  const Row rows[] = {
      {{{"Origin", kAllowedOrigin}}, kAllowedOrigin},
      {{{"Origin", "HTTPS://APP.example:443"}}, kAllowedOrigin},
      {{{"Origin", std::string(kAllowedOrigin) + "/evil"}}, nullptr},
      {{{"Origin", std::string(kAllowedOrigin) + "/"}}, nullptr},
      {{{"Origin", std::string(kAllowedOrigin) + "?x=1"}}, nullptr},
      {{{"Origin", "https://user@app.example"}}, nullptr},
      {{{"Origin", kRefusedOrigin}}, nullptr},
      {{{"Origin", "http://app.example"}}, nullptr},
      {{{"Origin", "null"}}, nullptr},
      {{}, nullptr},
  };
  for (const auto& row : rows) {
    const auto answer = pipeline.Serve("GET", "/quorvane/api/ping", row.headers);
    SCOPED_TRACE(row.headers.empty() ? "no origin" : row.headers[0].second);
    // A refused origin changes the headers, not the status: this GET on a skip route still reaches
    // its handler.
    EXPECT_EQ(answer.status, 200);
    ExpectFixedHeaders(answer);
    if (row.echoed) {
      EXPECT_EQ(answer.headers.at("access-control-allow-origin"), row.echoed);
    } else {
      EXPECT_FALSE(answer.HasHeader("access-control-allow-origin"));
    }
  }
}

// The concrete origin is expected, not a literal "*", because browsers reject "*" on requests with
// credentials and these answers set allow-credentials to "true".
TEST(CorsTest, AStarPolicyEchoesAnyOrigin) {
  const AuthPipeline pipeline(std::make_shared<const web::OriginPolicy>(web::OriginPolicy::FromList("*")));
  for (const char* origin : {kAllowedOrigin, kRefusedOrigin, "http://127.0.0.1:5173"}) {
    const auto answer = pipeline.Serve("OPTIONS", "/quorvane/api/probe", {{"Origin", origin}});
    EXPECT_EQ(answer.headers.at("access-control-allow-origin"), origin);
  }
  // Any origin, but only an origin: nothing else a request states is echoed.
  for (const char* stated : {"http://127.0.0.1:8316/evil", "null", "https://a.example/<script>"}) {
    const auto answer = pipeline.Serve("OPTIONS", "/quorvane/api/probe", {{"Origin", stated}});
    EXPECT_FALSE(answer.HasHeader("access-control-allow-origin")) << stated;
  }
  // Without an Origin header there is nothing to echo, even under "*".
  EXPECT_FALSE(pipeline.Serve("OPTIONS", "/quorvane/api/probe").HasHeader("access-control-allow-origin"));
}

// A write that carries the token cookie from a page the policy does not allow is refused; the header token, which
// another site cannot set, and reads are not concerned.
TEST(CrossSiteWriteTest, RefusesCookieWritesFromPagesThatAreNotAllowed) {
  const AuthPipeline pipeline;
  // Both helpers sign with this test's pipeline, so the token itself verifies and a 403 can only
  // come from the page that the request states.
  const auto cookie = [&] {
    return std::pair<std::string, std::string>{"Cookie", CookieObject({{"access_key", pipeline.Token("ana")}})};
  };
  const auto bearer = [&] {
    return std::pair<std::string, std::string>{"Authorization", "Bearer " + pipeline.Token("ana")};
  };
  struct Row {
    const char* what;
    const char* method;
    Headers headers;
    int status;
  };
  const Row rows[] = {
      {"POST from a refused origin", "POST", {cookie(), {"Origin", kRefusedOrigin}}, 403},
      {"PUT from a refused origin", "PUT", {cookie(), {"Origin", kRefusedOrigin}}, 403},
      {"PATCH from a refused origin", "PATCH", {cookie(), {"Origin", kRefusedOrigin}}, 403},
      {"DELETE from a refused origin", "DELETE", {cookie(), {"Origin", kRefusedOrigin}}, 403},
      {"POST from a sandboxed page", "POST", {cookie(), {"Origin", "null"}}, 403},
      {"POST from an allowed origin with a path",
       "POST",
       {cookie(), {"Origin", std::string(kAllowedOrigin) + "/evil"}},
       403},
      {"POST from a refused referer",
       "POST",
       {cookie(), {"Referer", std::string(kRefusedOrigin) + "/pagina?a=1"}},
       403},
      {"Origin decides over Referer",
       "POST",
       {cookie(), {"Origin", kRefusedOrigin}, {"Referer", std::string(kAllowedOrigin) + "/"}},
       403},
      {"POST from the allowed origin", "POST", {cookie(), {"Origin", kAllowedOrigin}}, 200},
      {"POST from an allowed referer", "POST", {cookie(), {"Referer", std::string(kAllowedOrigin) + "/tela/1"}}, 200},
      {"POST stating no page", "POST", {cookie()}, 200},
      {"header token from a refused origin", "POST", {bearer(), {"Origin", kRefusedOrigin}}, 200},
      {"GET with the cookie from a refused origin", "GET", {cookie(), {"Origin", kRefusedOrigin}}, 200},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto answer = pipeline.Serve(row.method, "/quorvane/api/probe", row.headers);
    EXPECT_EQ(answer.status, row.status) << answer.body;
    if (row.status == 403) {
      EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Origem não permitida"}}));
    } else {
      // The user proves that the request reached the handler with the claims of the token it
      // carried, from cookie or header.
      EXPECT_EQ(answer.Session().at("user"), "ana");
    }
  }
}

TEST(CrossSiteWriteTest, AStarPolicyAllowsEveryPage) {
  const AuthPipeline pipeline(std::make_shared<const web::OriginPolicy>(web::OriginPolicy::FromList("*")));
  // The same cookie and origin are answered 403 under the default policy, so the "*" alone makes
  // the difference.
  const auto answer =
      pipeline.Serve("POST", "/quorvane/api/probe",
                     {{"Cookie", CookieObject({{"access_key", pipeline.Token("ana")}})}, {"Origin", kRefusedOrigin}});
  EXPECT_EQ(answer.status, 200) << answer.body;
}

}  // namespace
}  // namespace host_test
