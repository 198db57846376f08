// The token check in the pipeline: where the token is read from, what is refused with which answer, which routes
// pass without one and what reaches the handlers.
#include "platform/web/jwt_middleware.h"

#include <gtest/gtest.h>

#include <functional>

#include "auth_pipeline.h"
#include "platform/jwt/base64url.h"

namespace host_test {
namespace {

using jwt::Algorithm;

// The value goes in whole, scheme word and blanks included, so that cases can state malformed
// headers.
std::pair<std::string, std::string> Authorization(std::string value) {
  return {"Authorization", std::move(value)};
}
std::pair<std::string, std::string> Cookie(std::string value) {
  return {"Cookie", std::move(value)};
}

// Claims around the pipeline's now: issued 10 s ago, expiring in an hour.
nlohmann::json Claims(const AuthPipeline& pipeline, const std::string& user) {
  return {{"user", user}, {"iat", pipeline.Now() - 10}, {"exp", pipeline.Now() + 3600}};
}

// Takes the claims by value, as With does, so the caller's object keeps its members.
nlohmann::json Without(nlohmann::json claims, const char* member) {
  claims.erase(member);
  return claims;
}

// Replaces a member or adds it: "exp" is already in Claims, while "nbf" is not.
nlohmann::json With(nlohmann::json claims, const char* member, long long value) {
  claims[member] = value;
  return claims;
}

// A token that names no algorithm to check: header {"alg":"none"}, the claims and an empty signature.
std::string UnsignedToken(const nlohmann::json& claims) {
  // The final dot leaves an empty third part, so the token still has three parts, unlike "abc.def"
  // in the "two parts" case.
  return jwt::Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + jwt::Base64UrlEncode(claims.dump()) + ".";
}

struct Case {
  const char* what;
  const char* target;
  // Called with the pipeline under test, because the table is built before any pipeline exists and
  // tokens need that pipeline's key and clock.
  std::function<Headers(const AuthPipeline&)> headers;
  int status;
  const char* error;  // nullptr when the request passes
  const char* user;   // the session's "user" when it passes; nullptr for no session
};

// The statuses tell the refusals apart: 401 when no token is found, 400 when one is malformed or
// does not verify, 403 when it verifies but its times do not hold. In the Authorization header,
// outer blanks are trimmed and six characters dropped, whatever they are: "  qwerty   " before a
// token works, "Bearer" alone leaves nothing and gives 401, and a bare token loses its start and
// gives 400.
const Case kCases[] = {
    {"bearer header", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization("Bearer " + p.Token("ana"))}; }, 200, nullptr, "ana"},
    {"any six-letter scheme, blanks around", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization("  qwerty   " + p.Token("ana") + " ")}; }, 200, nullptr, "ana"},
    {"HS384", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization("Bearer " + p.Token("ana", Algorithm::kHs384))}; }, 200, nullptr,
     "ana"},
    {"HS512", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization("Bearer " + p.Token("ana", Algorithm::kHs512))}; }, 200, nullptr,
     "ana"},
    {"cookie object: access_key", "/quorvane/api/probe",
     [](const auto& p) {
       // The two members belong to different users, so the session shows which was read: "ana"
       // means access_key. The leading "a=1" checks that "_token" is found behind another cookie.
       return Headers{
           Cookie("a=1; " + CookieObject({{"access_key", p.Token("ana")}, {"refresh_key", p.Token("bia")}}))};
     },
     200, nullptr, "ana"},
    {"cookie object on a refresh path: refresh_key", "/quorvane/api/token/refresh",
     [](const auto& p) {
       // The same two members as above, but on this path "bia" must come out, the user of
       // refresh_key.
       return Headers{Cookie(CookieObject({{"access_key", p.Token("ana")}, {"refresh_key", p.Token("bia")}}))};
     },
     200, nullptr, "bia"},
    {"cookie holding the token itself", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Cookie("_token=" + p.Token("ana"))}; }, 200, nullptr, "ana"},
    {"cookie token between line breaks", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Cookie("_token=%0A" + p.Token("ana") + "%09%0D%0A")}; }, 200, nullptr, "ana"},
    {"cookie token followed by another control character", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Cookie("_token=" + p.Token("ana") + "%0B")}; }, 400, "Token inválido", nullptr},
    {"the header wins over the cookie", "/quorvane/api/probe",
     [](const auto& p) {
       // The cookie would pass by itself, so the 400 shows that a bad header token does not fall
       // back to it.
       return Headers{Authorization("Bearer not.a.token"), Cookie(CookieObject({{"access_key", p.Token("ana")}}))};
     },
     400, "Token inválido", nullptr},
    {"cookie object without access_key", "/quorvane/api/probe",
     [](const auto& p) {
       // The refresh token is valid, yet it must not stand in for the missing access_key outside a
       // refresh path. The cookie does count as carrying something, hence 400 and not 401.
       return Headers{Cookie(CookieObject({{"refresh_key", p.Token("bia")}}))};
     },
     400, "Token inválido", nullptr},
    {"cookie object without refresh_key on a refresh path", "/quorvane/api/token/refresh",
     [](const auto& p) {
       // The reverse: a valid access_key does not serve on a refresh path.
       return Headers{Cookie(CookieObject({{"access_key", p.Token("ana")}}))};
     },
     400, "Token inválido", nullptr},
    {"no token", "/quorvane/api/probe", [](const auto&) { return Headers{}; }, 401, "Token não informado", nullptr},
    {"empty cookie", "/quorvane/api/probe", [](const auto&) { return Headers{Cookie("_token=")}; }, 401,
     "Token não informado", nullptr},
    {"scheme word alone", "/quorvane/api/probe", [](const auto&) { return Headers{Authorization("Bearer")}; }, 401,
     "Token não informado", nullptr},
    {"header of six characters and a blank", "/quorvane/api/probe",
     [](const auto&) { return Headers{Authorization("Bearer ")}; }, 401, "Token não informado", nullptr},
    {"Basic credentials", "/quorvane/api/probe",
     [](const auto&) { return Headers{Authorization("Basic YW5hOnNlbmhh")}; }, 400, "Token inválido", nullptr},
    {"token without a scheme word loses its first six characters", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization(p.Token("ana"))}; }, 400, "Token inválido", nullptr},
    {"signed with another key", "/quorvane/api/probe",
     [](const auto& p) {
       // The claims are in date, so only the signature can cause the refusal, and it gives 400
       // where bad times give 403.
       return Headers{Authorization("Bearer " + jwt::Sign(Algorithm::kHs256, Claims(p, "ana"), e2e::NewTokenKey()))};
     },
     400, "Token inválido", nullptr},
    {"two parts", "/quorvane/api/probe", [](const auto&) { return Headers{Authorization("Bearer abc.def")}; }, 400,
     "Token inválido", nullptr},
    {"alg none", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization("Bearer " + UnsignedToken(Claims(p, "ana")))}; }, 400,
     "Token inválido", nullptr},
    {"expired", "/quorvane/api/probe",
     [](const auto& p) {
       // The pipeline's clock starts at 1800000000 and nothing here advances it, so exp is
       // 1799999999, one second past. The next case sets exp to the current second and is refused
       // too: a token holds only while now is less than exp.
       return Headers{Authorization("Bearer " + p.Sign(With(Claims(p, "ana"), "exp", p.Now() - 1)))};
     },
     403, "Token expired", nullptr},
    {"expiring this second", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization("Bearer " + p.Sign(With(Claims(p, "ana"), "exp", p.Now())))}; },
     403, "Token expired", nullptr},
    {"no iat", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization("Bearer " + p.Sign(Without(Claims(p, "ana"), "iat")))}; }, 403,
     "Token expired", nullptr},
    {"no exp", "/quorvane/api/probe",
     [](const auto& p) { return Headers{Authorization("Bearer " + p.Sign(Without(Claims(p, "ana"), "exp")))}; }, 403,
     "Token expired", nullptr},
    {"not valid before a later time", "/quorvane/api/probe",
     [](const auto& p) {
       // iat and exp stay good, so nbf, at 1800000060, is the only reason to refuse. The text is
       // still "Token expired".
       return Headers{Authorization("Bearer " + p.Sign(With(Claims(p, "ana"), "nbf", p.Now() + 60)))};
     },
     403, "Token expired", nullptr},
    {"expired token in the cookie", "/quorvane/api/probe",
     [](const auto& p) {
       // The times are checked in the same way for a token that came in the cookie.
       return Headers{Cookie(CookieObject({{"access_key", p.Sign(With(Claims(p, "ana"), "exp", p.Now() - 1))}}))};
     },
     403, "Token expired", nullptr},

    // Skip routes pass without a token; a token they carry reaches the session only when it verifies.
    {"skip route", "/quorvane/api/ping", [](const auto&) { return Headers{}; }, 200, nullptr, nullptr},
    {"skip route in capitals", "/QUORVANE/Api/PING", [](const auto&) { return Headers{}; }, 200, nullptr, nullptr},
    {"skip route with a trailing slash", "/quorvane/api/ping/", [](const auto&) { return Headers{}; }, 200, nullptr,
     nullptr},
    {"skip route with a query", "/quorvane/api/ping?x=1", [](const auto&) { return Headers{}; }, 200, nullptr, nullptr},
    {"one segment longer is not skipped", "/quorvane/api/ping/x", [](const auto&) { return Headers{}; }, 401,
     "Token não informado", nullptr},
    {"skip route with a parameter segment", "/quorvane/api/public/abc", [](const auto&) { return Headers{}; }, 200,
     nullptr, nullptr},
    {"skip route with a valid token", "/quorvane/api/ping",
     [](const auto& p) { return Headers{Authorization("Bearer " + p.Token("ana"))}; }, 200, nullptr, "ana"},
    {"skip route with a token of another key", "/quorvane/api/ping",
     [](const auto& p) {
       // On the probe route a token of another key is answered 400. On a skip route the request
       // passes, but the claims are dropped, so "eva" must not show up in the session.
       return Headers{Authorization("Bearer " + jwt::Sign(Algorithm::kHs256, Claims(p, "eva"), e2e::NewTokenKey()))};
     },
     200, nullptr, nullptr},
    {"skip route with an expired token", "/quorvane/api/ping",
     [](const auto& p) {
       // This token's signature is right and only its time is over; that too leaves the session
       // null instead of giving 403.
       return Headers{Authorization("Bearer " + p.Sign(With(Claims(p, "eva"), "exp", p.Now() - 1)))};
     },
     200, nullptr, nullptr},
    {"skip route with Basic credentials", "/quorvane/api/ping",
     [](const auto&) { return Headers{Authorization("Basic YW5hOnNlbmhh")}; }, 200, nullptr, nullptr},
    {"skip route with a cookie object without access_key", "/quorvane/api/ping",
     [](const auto& p) {
       // The refresh token would verify, but it is not taken as the session's token here either.
       return Headers{Cookie(CookieObject({{"refresh_key", p.Token("bia")}}))};
     },
     200, nullptr, nullptr},
};

TEST(JwtMiddlewareTest, AnswersEveryWayATokenCanCome) {
  const AuthPipeline pipeline;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // "token/refresh" is registered for POST alone, so a GET would not reach its handler. The
    // other targets of the table answer GET.
    const std::string method = std::string(c.target).find("refresh") != std::string::npos ? "POST" : "GET";
    const Answer answer = pipeline.Serve(method, c.target, c.headers(pipeline));
    // Fatal, because the checks below read a body whose shape depends on the status. A mismatch
    // therefore also ends the cases after it.
    ASSERT_EQ(answer.status, c.status) << answer.body;
    if (c.error) {
      EXPECT_EQ(answer.Json(), nlohmann::json({{"error", c.error}}));
      // Refusals are JSON like the handlers' answers, with the charset given to the JSON
      // middleware in the constructor.
      EXPECT_EQ(answer.headers.at("content-type"), "application/json; charset=UTF-8");
    } else if (c.user) {
      EXPECT_EQ(answer.Session().at("user"), c.user);
    } else {
      // A null session is how AnswerSession reports a request that passed without verified claims.
      EXPECT_TRUE(answer.Session().is_null()) << answer.body;
    }
  }
}

TEST(JwtMiddlewareTest, TheSessionHoldsEveryClaimOfTheToken) {
  const AuthPipeline pipeline;
  nlohmann::json claims = Claims(pipeline, "ana");
  // A number and an array check that claims keep their JSON types and are not turned into text.
  claims["type"] = 2;
  claims["bloqueios"] = {"a", "b"};
  const auto answer = pipeline.Serve("GET", "/quorvane/api/probe", {Authorization("Bearer " + pipeline.Sign(claims))});
  ASSERT_EQ(answer.status, 200);
  // Objects compare by members and values, so the order in which the session lists them does not
  // matter.
  EXPECT_EQ(answer.Session(), claims);
}

// Depends on CORS being registered before the token check. Without these headers a browser would
// hide the 401 from the page that sent the request.
TEST(JwtMiddlewareTest, RefusalsKeepTheCorsHeaders) {
  const AuthPipeline pipeline;
  const auto answer = pipeline.Serve("GET", "/quorvane/api/probe", {{"Origin", kAllowedOrigin}});
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.headers.at("access-control-allow-origin"), kAllowedOrigin);
  EXPECT_EQ(answer.headers.at("access-control-allow-credentials"), "true");
}

// The read-only user reads and is refused every write before its handler, whatever the route; anyone else, and a
// request without verified claims, goes on.
TEST(ReadOnlyUserTest, RefusesEveryWriteOfThatUserAlone) {
  const AuthPipeline pipeline;
  struct Row {
    const char* method;
    const char* target;
    // JSON and not a string, so that a row can put a number in the claim, as the one with 7 does,
    // or leave the token out with null.
    nlohmann::json user;  // the claim "user"; null: no token
    int status;
  };
  // The refusal comes before routing, so the read-only user gets 403 even for
  // "/quorvane/api/nothing", which has no route. The last row is the contrast: without a token,
  // POST on the skip route "ping" goes through to routing and gets 405, since only GET is
  // registered there.
  const Row rows[] = {
      {"GET", "/quorvane/api/probe", kReadOnlyUser, 200},
      {"POST", "/quorvane/api/probe", kReadOnlyUser, 403},
      {"PUT", "/quorvane/api/probe", kReadOnlyUser, 403},
      {"PATCH", "/quorvane/api/probe", kReadOnlyUser, 403},
      {"DELETE", "/quorvane/api/probe", kReadOnlyUser, 403},
      // No route takes the write: still refused, before routing.
      {"POST", "/quorvane/api/ping", kReadOnlyUser, 403},
      {"DELETE", "/quorvane/api/nothing", kReadOnlyUser, 403},
      {"GET", "/quorvane/api/ping", kReadOnlyUser, 200},
      // Names compare exactly: another user is another user.
      {"POST", "/quorvane/api/probe", "Leitor", 200},
      {"POST", "/quorvane/api/probe", "leitor ", 200},
      {"POST", "/quorvane/api/probe", "ana", 200},
      {"POST", "/quorvane/api/probe", 7, 200},
      {"POST", "/quorvane/api/ping", nullptr, 405},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.target + " as " + row.user.dump());
    Headers headers;
    if (!row.user.is_null()) {
      // Claims takes the user as a string only, so it is called with a placeholder that the next
      // line replaces with the row's value of whatever type.
      nlohmann::json claims = Claims(pipeline, "");
      claims["user"] = row.user;
      headers.push_back(Authorization("Bearer " + pipeline.Sign(claims)));
    }
    const Answer answer = pipeline.Serve(row.method, row.target, headers);
    EXPECT_EQ(answer.status, row.status) << answer.body;
    if (row.status == 403) {
      // The text is the one handed to ReadOnlyUser in the constructor, which tells this 403 apart
      // from that of an expired token or a refused origin.
      EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Somente leitura"}}));
    }
  }
}

TEST(MatchesSkipRouteTest, ComparesSegmentBySegment) {
  struct Row {
    const char* path;
    const char* route;
    bool match;
  };
  // Letter case and one trailing slash on either side are ignored, but "ping//" leaves an extra
  // empty segment and fails. Both sides need the same number of segments, so a route is no prefix:
  // "ping/1" and "/quorvane/api" do not match. A ":id" segment takes exactly one segment with
  // something in it: "42" and "4.2" match, the empty one in "/a//b" does not.
  const Row rows[] = {
      {"/quorvane/api/ping", "/quorvane/api/ping", true},
      {"/Quorvane/API/Ping/", "/quorvane/api/ping", true},
      {"/quorvane/api/ping", "/quorvane/api/ping/", true},
      {"/quorvane/api/ping//", "/quorvane/api/ping", false},
      {"/quorvane/api/ping/1", "/quorvane/api/ping", false},
      {"/quorvane/api", "/quorvane/api/ping", false},
      {"/quorvane/api/pingo", "/quorvane/api/ping", false},
      {"/x/quorvane/api/ping", "/quorvane/api/ping", false},
      {"/a/42/b", "/a/:id/b", true},
      {"/a//b", "/a/:id/b", false},
      {"/a/42", "/a/:id/b", false},
      {"/a/4.2/b", "/a/:id/b", true},
      {"/", "/", true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(web::MatchesSkipRoute(row.path, row.route), row.match) << row.path << " vs " << row.route;
}

}  // namespace
}  // namespace host_test
