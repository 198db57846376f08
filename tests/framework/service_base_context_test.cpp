// The context as a route handler builds it from a real request.
#include "framework/service_base_context.h"

#include <gtest/gtest.h>

#include "platform/http/url.h"
#include "platform/web/http_exception.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<std::string, std::string>>;

web::Request Make(Headers headers, std::string target = "/x") {
  return web::Request({"GET", std::move(target), "HTTP/1.1", std::move(headers), "", "::1"});
}

// The cookie that anonymous access writes: the JSON object URL-encoded.
std::string TokenCookie(std::string_view json) {
  return "_token=" + http::PercentEncode(json);
}

TEST(ServiceBaseContextTest, AuthorizationIsNormalized) {
  struct Case {
    const char* name;
    Headers headers;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing", {}, "bearer "},
      {"token alone", {{"Authorization", "abc.def.ghi"}}, "bearer abc.def.ghi"},
      {"scheme kept as sent", {{"Authorization", "Bearer abc"}}, "Bearer abc"},
      {"scheme in any case", {{"Authorization", "BEARER abc"}}, "BEARER abc"},
      {"scheme anywhere", {{"Authorization", "x-bearer-y"}}, "x-bearer-y"},
      {"basic gets the scheme too", {{"Authorization", "Basic dXNlcg=="}}, "bearer Basic dXNlcg=="},
      {"blank header, cookie read",
       {{"Authorization", "   "}, {"Cookie", "a=1; " + TokenCookie(R"({"access_key":"tok","refresh_key":"r"})")}},
       "bearer tok"},
      {"header wins over cookie",
       {{"Authorization", "Bearer h"}, {"Cookie", TokenCookie(R"({"access_key":"c"})")}},
       "Bearer h"},
      {"cookie after others", {{"Cookie", "x=y;" + TokenCookie(R"({"access_key":"k"})") + "; z=w"}}, "bearer k"},
      {"cookie without access key", {{"Cookie", TokenCookie(R"({"refresh_key":"r"})")}}, "bearer "},
      {"cookie with null access key", {{"Cookie", TokenCookie(R"({"access_key":null})")}}, "bearer "},
      {"cookie not JSON", {{"Cookie", "_token=abc"}}, "bearer "},
      {"cookie of another name", {{"Cookie", "token=" + TokenCookie(R"({"access_key":"k"})")}}, "bearer "},
      {"cookie headers given twice",
       {{"Cookie", "a=1"}, {"Cookie", TokenCookie(R"({"access_key":"k2"})")}},
       "bearer k2"},
  };
  for (const auto& c : cases) {
    const auto request = Make(c.headers);
    EXPECT_EQ(ServiceBaseContext::New(request)->Authorization(), c.expected) << c.name;
  }
}

TEST(ServiceBaseContextTest, CookieHoldingJsonThatIsNotAnObjectFails) {
  const auto request = Make({{"Cookie", TokenCookie(R"(["access_key"])")}});
  EXPECT_THROW(ServiceBaseContext::New(request), std::runtime_error);
}

TEST(ServiceBaseContextTest, WithoutSessionThereIsNoPayload) {
  const auto request = Make({});
  const auto context = ServiceBaseContext::New(request);
  EXPECT_EQ(context->Payload(), nullptr);
  EXPECT_TRUE(context->Bloqueios().empty());
  EXPECT_EQ(context->LoggedUser(), "undefined");
  EXPECT_EQ(context->LoggedUser("maria").LoggedUser(), "maria");
  EXPECT_EQ(context->LoggedUser("  ").LoggedUser(), "undefined");
  // Neither is a token's user.
  EXPECT_THROW(context->TokenUser(), web::HttpException);
}

TEST(ServiceBaseContextTest, PayloadIsACopyWithItsBlocks) {
  auto request = Make({});
  request.SetSession(Json::parse(R"({"user":"joao","bloqueios":["cadastro","exclusao"]})"));
  const auto context = ServiceBaseContext::New(request);
  request.SetSession(Json::parse(R"({"user":"outro"})"));
  ASSERT_NE(context->Payload(), nullptr);
  EXPECT_EQ((*context->Payload())["user"], "joao");
  EXPECT_EQ(context->Bloqueios(), (std::vector<std::string>{"cadastro", "exclusao"}));
}

// A token whose claims have other types than the platform issues is refused as a whole: 400 "Token inválido".
TEST(ServiceBaseContextTest, ClaimsOfUnexpectedTypesAreAnInvalidToken) {
  for (const char* payload :
       {R"({"user":"joao","bloqueios":"cadastro"})", R"({"user":"joao","bloqueios":7})",
        R"({"user":"joao","bloqueios":{}})", R"({"user":5})", R"({"user":["joao"]})", R"({"user":"x","name":{}})",
        R"({"user":"x","x-hostip":1})", R"({"user":"x","type":"dois"})", R"({"user":"x","type":[2]})",
        R"({"user":"x","type":2.5})"}) {
    auto request = Make({});
    request.SetSession(Json::parse(payload));
    try {
      ServiceBaseContext::New(request);
      ADD_FAILURE() << payload << " was taken";
    } catch (const web::HttpException& error) {
      EXPECT_EQ(error.Status(), 400) << payload;
      EXPECT_EQ(error.Error(), "Token inválido") << payload;
    }
  }
  auto request = Make({});
  request.SetSession(Json::parse(R"({"user":"joao","bloqueios":null,"name":null})"));
  EXPECT_TRUE(ServiceBaseContext::New(request)->Bloqueios().empty());
}

// The logged user follows the explicit name and a service token's header; the token's own user follows neither.
TEST(ServiceBaseContextTest, LoggedUserRules) {
  struct Case {
    const char* name;
    const char* payload;
    Headers headers;
    std::string set;
    const char* expected;
    const char* token_user;
  };
  const Case cases[] = {
      {"claim user", R"({"user":"joao"})", {}, "", "joao", "joao"},
      {"explicit name wins", R"({"user":"joao"})", {}, "maria", "maria", "joao"},
      {"explicit name kept untrimmed", R"({"user":"joao"})", {}, " maria ", " maria ", "joao"},
      {"blank explicit name ignored", R"({"user":"joao"})", {}, " \t", "joao", "joao"},
      {"service token with header", R"({"user":"svc","type":2})", {{"X-Username", "ana"}}, "", "ana", "svc"},
      {"service token without header", R"({"user":"svc","type":2})", {}, "", "svc", "svc"},
      {"service token type as text", R"({"user":"svc","type":"2"})", {{"x-username", "ana"}}, "", "ana", "svc"},
      {"user token ignores header", R"({"user":"joao","type":1})", {{"x-username", "ana"}}, "", "joao", "joao"},
      {"null type is a user token", R"({"user":"joao","type":null})", {{"x-username", "ana"}}, "", "joao", "joao"},
  };
  for (const auto& c : cases) {
    auto request = Make(c.headers);
    request.SetSession(Json::parse(c.payload));
    const auto context = ServiceBaseContext::New(request);
    if (!c.set.empty()) context->LoggedUser(c.set);
    EXPECT_EQ(context->LoggedUser(), c.expected) << c.name;
    EXPECT_EQ(context->TokenUser(), c.token_user) << c.name;
  }
}

// Without a user name the token names nobody to sign a write with.
TEST(ServiceBaseContextTest, LoggedUserWithoutAUserClaimIsAnInvalidToken) {
  for (const char* payload : {R"({"type":1})", R"({})", R"({"user":""})", R"({"user":"  "})", R"({"user":null})",
                              R"({"user":" ","type":2})"}) {
    auto request = Make({});
    request.SetSession(Json::parse(payload));
    const auto context = ServiceBaseContext::New(request);
    try {
      context->LoggedUser();
      ADD_FAILURE() << payload << " named a user";
    } catch (const web::HttpException& error) {
      EXPECT_EQ(error.Status(), 400) << payload;
      EXPECT_EQ(error.Error(), "Token inválido") << payload;
    }
    try {
      context->TokenUser();
      ADD_FAILURE() << payload << " named a user of its own";
    } catch (const web::HttpException& error) {
      EXPECT_EQ(error.Status(), 400) << payload;
      EXPECT_EQ(error.Error(), "Token inválido") << payload;
    }
  }
  // A service token's header names nobody by itself.
  auto request = Make({{"X-Username", "ana"}});
  request.SetSession(Json::parse(R"({"type":2})"));
  EXPECT_EQ(ServiceBaseContext::New(request)->LoggedUser(), "ana");
  EXPECT_THROW(ServiceBaseContext::New(request)->TokenUser(), web::HttpException);
}

TEST(ServiceBaseContextTest, QueryParametersAndHeadersAreCopiedWithExactKeys) {
  const auto request = Make({{"X-Custom", "1"}}, "/x?fields=a,eq,1&Sort=b&fields=c");
  const auto context = ServiceBaseContext::New(request);
  EXPECT_EQ(context->QueryParams(), (std::map<std::string, std::string>{{"Sort", "b"}, {"fields", "a,eq,1,c"}}));
  EXPECT_EQ(context->QueryParams().count("sort"), 0u);
  EXPECT_EQ(context->Headers().at("x-custom"), "1");
  EXPECT_EQ(&context->RawWebRequest(), &request);
}

}  // namespace
}  // namespace framework
