// Authentication and CORS of the service module as the real host serves them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/http/url.h"
#include "platform/jwt/base64url.h"
#include "platform/jwt/token.h"
#include "support/host_process.h"

namespace {

// Scheme, host and port with no trailing slash, the form in which an Origin header is sent.
// ServiceOptions adds the slash to make it a base URL.
constexpr char kInternalOrigin[] = "http://127.0.0.1:8301";

// Common options for all hosts in these tests: two base URLs, which supply one internal and one
// external allowed origin, no scheduler, and a token key. Callers adjust the returned copy.
e2e::HostOptions ServiceOptions() {
  e2e::HostOptions options = e2e::ModuleOptions();
  options.setup =
      nlohmann::json{{"urlBase", std::string(kInternalOrigin) + "/"}, {"urlBaseExterna", "https://portal.example/"}};
  // This assignment replaces the whole list, so anything added to the environment has to come
  // after it.
  options.environment = {{"QUORVANE_SCHEDULER", "off"}};
  e2e::AddTokenKey(options);
  return options;
}

// QUORVANE_CORS_ORIGINS is not set: the allowed origins are those of the setup file's base URLs.
class AuthenticatedService : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees a host that another one
  // has used.
  e2e::HostProcess host_{ServiceOptions()};
};

TEST_F(AuthenticatedService, HealthNeedsNoTokenAndTheLogDoes) {
  EXPECT_EQ(host_.Send(e2e::HttpRequest("GET", "/quorvane/api/ping")).status, 200);
  // The absolute form that a proxy sends is routed by its path.
  EXPECT_EQ(host_.Send(e2e::HttpRequest("GET", "http://127.0.0.1/quorvane/api/ping")).status, 200);
  // HEAD answers as GET does, without the body.
  const auto get = host_.Send(e2e::HttpRequest("GET", "/quorvane/api/ping"));
  // The length header must still give the size of the body that GET would send, although HEAD
  // sends none.
  const auto head = host_.Send(e2e::HttpRequest("HEAD", "/quorvane/api/ping"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.Header("content-length"), std::to_string(get.body.size()));

  // A missing token is answered 401, while the token below that is present but fails verification
  // is answered 400. Clients can tell the two apart.
  auto answer = host_.Send(e2e::HttpRequest("GET", "/quorvane/api/log"));
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Token não informado"}}));
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");

  answer = host_.Send(
      e2e::HttpRequest("GET", "/quorvane/api/log").Header("Authorization", "Bearer " + host_.Token("teste")));
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(answer.Json().is_array());

  // Well formed and properly signed, but with a freshly made key that the host does not know. Only
  // the signature check can turn it down.
  const auto foreign = e2e::MinterFor(e2e::NewTokenKey())("teste");
  answer = host_.Send(e2e::HttpRequest("GET", "/quorvane/api/log").Header("Cookie", "_token=" + foreign));
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Token inválido"}}));
}

TEST_F(AuthenticatedService, PreflightIsAnsweredWithTheCorsHeaders) {
  auto answer = host_.Send(e2e::HttpRequest("OPTIONS", "/quorvane/api/agendamentos").Header("Origin", kInternalOrigin));
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(answer.body, "");
  // The origin is named exactly, not as "*", because browsers reject the wildcard when credentials
  // are allowed.
  EXPECT_EQ(answer.Header("access-control-allow-origin"), kInternalOrigin);
  EXPECT_EQ(answer.Header("access-control-allow-credentials"), "true");
  EXPECT_EQ(answer.Header("access-control-allow-methods"), "GET, POST, PUT, DELETE, PATCH, OPTIONS");
  // The header must be present and empty. An absent header yields no value and would not equal "".
  EXPECT_EQ(answer.Header("access-control-expose-headers"), "");
  // Searched for as a part of the list, so other allowed headers can be added without breaking the
  // test.
  EXPECT_NE(answer.Header("access-control-allow-headers").value_or("").find("x-exercicio"), std::string::npos);
  // The answer differs by origin, so a cache must not hand one origin's answer to another.
  EXPECT_EQ(answer.Header("vary"), "Origin");

  // An origin that is not allowed still gets 204. What it lacks is the allow-origin header, and
  // without that the browser blocks the actual request.
  answer = host_.Send(e2e::HttpRequest("OPTIONS", "/quorvane/api/log").Header("Origin", "https://outro.example"));
  EXPECT_EQ(answer.status, 204);
  EXPECT_FALSE(answer.Header("access-control-allow-origin"));
}

TEST_F(AuthenticatedService, AnOriginWithMoreThanAnOriginIsNeitherEchoedNorTrusted) {
  // It begins with an allowed origin, so a comparison by prefix would wrongly accept it.
  const std::string with_path = std::string(kInternalOrigin) + "/evil";
  auto answer = host_.Send(e2e::HttpRequest("OPTIONS", "/quorvane/api/agendamentos").Header("Origin", with_path));
  EXPECT_EQ(answer.status, 204);
  EXPECT_FALSE(answer.Header("access-control-allow-origin"));

  // The same text must also fail the origin check on a write with a cookie, where the result is a
  // refusal and not just a missing header.
  answer = host_.Send(e2e::HttpRequest("POST", "/quorvane/api/log")
                          .Header("Cookie", "_token=" + host_.Token("teste"))
                          .Header("Origin", with_path));
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Origem não permitida"}}));

  // The echo is the origin's normal form, not the text as it came.
  answer = host_.Send(
      e2e::HttpRequest("OPTIONS", "/quorvane/api/agendamentos").Header("Origin", "HTTPS://Portal.Example:443"));
  EXPECT_EQ(answer.Header("access-control-allow-origin"), "https://portal.example");
}

// A browser attaches cookies by itself, even to requests started by another site, so a valid
// cookie alone does not prove where a write came from. The token is the same in both requests;
// only the Origin differs.
TEST_F(AuthenticatedService, CookieWritesFromOtherSitesAreRefused) {
  const std::string cookie = "_token=" + host_.Token("teste");
  auto answer = host_.Send(
      e2e::HttpRequest("POST", "/quorvane/api/log").Header("Cookie", cookie).Header("Origin", "https://outro.example"));
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Origem não permitida"}}));

  // From the service's own external base the write passes authentication and meets the route (GET only).
  answer = host_.Send(e2e::HttpRequest("POST", "/quorvane/api/log")
                          .Header("Cookie", cookie)
                          .Header("Origin", "https://portal.example"));
  EXPECT_EQ(answer.status, 405);
}

// The token check through the host, with tokens of every kind signed (or not) with the key the host was given.
class AuthenticationTable : public ::testing::Test {
 protected:
  // Options reads key_, which is ready by then because it is declared before host_.
  AuthenticationTable() : host_(Options()) {}

  // Replaces the host's key with one the fixture holds, so that Sign can produce tokens the host
  // verifies, with whatever claims a row needs.
  e2e::HostOptions Options() {
    e2e::HostOptions options = ServiceOptions();
    options.environment.emplace_back("QUORVANE_TOKEN_KEY", key_);  // the later entry wins
    return options;
  }

  // Whole seconds since 1970, the unit in which JWT states iat and exp.
  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // Signs the claims exactly as given and adds nothing, which lets rows leave out iat or put exp
  // in the past.
  std::string Sign(const nlohmann::json& claims, jwt::Algorithm algorithm = jwt::Algorithm::kHs256) const {
    return jwt::Sign(algorithm, claims, key_);
  }
  // Valid for 600 seconds, which leaves ample time for the whole table to run on one token.
  std::string Valid() const { return Sign({{"user", "teste"}, {"iat", Now()}, {"exp", Now() + 600}}); }

  // The cookie form of anonymous access: the JSON object, URL-encoded.
  static std::string CookieOf(const nlohmann::json& object) { return "_token=" + http::PercentEncode(object.dump()); }

  std::string key_ = e2e::NewTokenKey();
  e2e::HostProcess host_;
};

TEST_F(AuthenticationTable, EveryKindOfTokenGetsItsAnswer) {
  const std::string valid = Valid();
  // The final dot leaves an empty third part, so the token has the usual three parts and its
  // claims are in date. What is wrong with it is the "none" algorithm and the absent signature.
  const std::string unsigned_token =
      jwt::Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
      jwt::Base64UrlEncode(nlohmann::json{{"user", "x"}, {"iat", Now()}, {"exp", Now() + 600}}.dump()) + ".";
  // One request and its expected answer; headers may be empty, as in the row that sends no
  // credential at all.
  struct Row {
    const char* what;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string error;  // empty: the request passed the check
  };
  const std::string log = "/quorvane/api/log";
  const std::string refresh = "/quorvane/api/refresh";  // no such route: passing the check meets a 404
  // The rows fix some less obvious rules. A token without a user claim passes, as the HS512 row
  // shows. "Bearer" with nothing after it counts as no token, 401, while a cookie object lacking
  // the needed key counts as a bad one, 400. A token without iat is answered like an expired one,
  // even with exp 600 seconds ahead. The health route ignores bad credentials, and its path
  // matches in upper case and with a trailing slash.
  const Row rows[] = {
      {"bearer header", log, {{"Authorization", "Bearer " + valid}}, 200, ""},
      {"HS512",
       log,
       {{"Authorization", "Bearer " + Sign({{"iat", Now()}, {"exp", Now() + 60}}, jwt::Algorithm::kHs512)}},
       200,
       ""},
      {"nothing", log, {}, 401, "Token não informado"},
      {"cookie with access_key", log, {{"Cookie", CookieOf({{"access_key", valid}, {"refresh_key", "x"}})}}, 200, ""},
      {"refresh path reads refresh_key",
       refresh,
       {{"Cookie", CookieOf({{"access_key", "x"}, {"refresh_key", valid}})}},
       404,
       "Rota não encontrada"},
      {"refresh path ignores access_key",
       refresh,
       {{"Cookie", CookieOf({{"access_key", valid}, {"refresh_key", "x"}})}},
       400,
       "Token inválido"},
      {"cookie object without access_key",
       log,
       {{"Cookie", CookieOf({{"refresh_key", valid}})}},
       400,
       "Token inválido"},
      {"the same on the health route", "/quorvane/api/ping", {{"Cookie", CookieOf({{"refresh_key", valid}})}}, 200, ""},
      {"plain token cookie", log, {{"Cookie", "_token=" + valid}}, 200, ""},
      {"basic credentials", log, {{"Authorization", "Basic dXNlcjpzZWNyZXQ="}}, 400, "Token inválido"},
      {"short header", log, {{"Authorization", "Bearer"}}, 401, "Token não informado"},
      {"bad signature",
       log,
       {{"Authorization", "Bearer " + e2e::MinterFor(e2e::NewTokenKey())("teste")}},
       400,
       "Token inválido"},
      {"two parts", log, {{"Authorization", "Bearer abc.def"}}, 400, "Token inválido"},
      {"alg none", log, {{"Authorization", "Bearer " + unsigned_token}}, 400, "Token inválido"},
      {"expired",
       log,
       {{"Authorization", "Bearer " + Sign({{"iat", Now() - 600}, {"exp", Now() - 60}})}},
       403,
       "Token expired"},
      {"no iat", log, {{"Authorization", "Bearer " + Sign({{"exp", Now() + 600}})}}, 403, "Token expired"},
      {"bad token on the health route", "/QUORVANE/API/PING/", {{"Authorization", "Bearer abc.def.ghi"}}, 200, ""},
  };
  // All rows share one host, so a refused token must not affect the requests after it.
  for (const Row& row : rows) {
    e2e::HttpRequest request("GET", row.path);
    for (const auto& [name, value] : row.headers)
      request.Header(name, value);
    const auto answer = host_.Send(request);
    EXPECT_EQ(answer.status, row.status) << row.what << ": " << answer.body;
    // Rows without an error text expect 200 and have only their status compared, since the body is
    // then the route's own data.
    if (!row.error.empty()) {
      EXPECT_EQ(answer.Json(), nlohmann::json({{"error", row.error}})) << row.what;
    }
  }
}

TEST_F(AuthenticationTable, PreflightNeedsNoTokenOnAnyPath) {
  // The list mixes the health route, routes that need a token and a path with an id, so the
  // preflight answer must not depend on what the path leads to.
  for (const char* path : {"/quorvane/api/agendamentos", "/quorvane/api/agendamentos/1", "/quorvane/api/ping",
                           "/quorvane/api/log", "/quorvane/api/nada"}) {
    const auto answer = host_.Send(e2e::HttpRequest("OPTIONS", path).Header("Origin", kInternalOrigin));
    EXPECT_EQ(answer.status, 204) << path;
    EXPECT_EQ(answer.body, "") << path;
    EXPECT_EQ(answer.Header("access-control-allow-origin"), kInternalOrigin) << path;
    EXPECT_EQ(answer.Header("access-control-allow-credentials"), "true") << path;
  }
}

// Start-up stops before the routes when it cannot authenticate; the host then answers every request 503 with the
// reason, also the health route.
TEST(ServiceWithoutAuthentication, IsNotReady) {
  // change edits the options before the host is built, and reason is a part of the message
  // expected from that edit.
  struct Row {
    const char* what;
    std::function<void(e2e::HostOptions&)> change;
    const char* reason;
  };
  // Each change breaks one thing and leaves the rest of ServiceOptions intact, so the reason can
  // be tied to it. Environment entries are appended and override earlier ones of the same name.
  // "portal.example" is no origin because it has no scheme.
  const Row rows[] = {
      {"no token key", [](auto& options) { options.environment.emplace_back("QUORVANE_TOKEN_KEY", ""); },
       "QUORVANE_TOKEN_KEY (or QUORVANE_TOKEN_KEY_FILE) is not set"},
      {"no setup file", [](auto& options) { options.setup.reset(); }, "setup.json not found"},
      {"an allowed origin that is none",
       [](auto& options) { options.environment.emplace_back("QUORVANE_CORS_ORIGINS", "portal.example"); },
       "QUORVANE_CORS_ORIGINS: \"portal.example\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Built anew for each row, so that one row's change does not carry over into the next. Each
    // row also needs its own host, as the failure arises at start-up.
    auto options = ServiceOptions();
    row.change(options);
    e2e::HostProcess host(options);
    for (const char* path : {"/quorvane/api/ping", "/quorvane/api/log"}) {
      const auto answer = host.Send(e2e::HttpRequest("GET", path));
      EXPECT_EQ(answer.status, 503) << path;
      // Looks for the reason inside the message, so the host may put more text around it.
      EXPECT_NE(answer.Json()["error"].get<std::string>().find(row.reason), std::string::npos) << answer.body;
    }
    // The reason must also reach the error output, where an operator can find it without sending a
    // request.
    EXPECT_NE(host.Stderr().find(row.reason), std::string::npos) << host.Stderr();
  }
}

}  // namespace
