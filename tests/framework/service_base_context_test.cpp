// The context as a route handler builds it from what the web layer took from the request.
#include "framework/service_base_context.h"

#include <gtest/gtest.h>

#include "platform/status/status.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;
using Headers = std::map<std::string, std::string>;

// A request's data with these headers (names in lower case, as the web layer gives them) and token cookie.
RequestData Make(Headers headers, std::string token_cookie = {}) {
  return RequestData{.headers = std::move(headers), .token_cookie = std::move(token_cookie)};
}

// The same with the checked token's claims.
RequestData WithClaims(const char* claims, Headers headers = {}) {
  RequestData request = Make(std::move(headers));
  request.claims = Json::parse(claims);
  return request;
}

// A status::Error of kind kInvalid with the text "Token inválido", as a token the context refuses raises.
template <typename Work>
void ExpectInvalidToken(Work work, const std::string& shown) {
  try {
    work();
    ADD_FAILURE() << shown << " was taken";
  } catch (const status::Error& error) {
    EXPECT_EQ(error.GetKind(), status::Kind::kInvalid) << shown;
    EXPECT_EQ(std::string(error.what()), "Token inválido") << shown;
  }
}

TEST(ServiceBaseContextTest, AuthorizationIsNormalized) {
  struct Case {
    const char* name;
    Headers headers;
    std::string cookie;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing", {}, "", "bearer "},
      {"token alone", {{"authorization", "abc.def.ghi"}}, "", "bearer abc.def.ghi"},
      {"scheme kept as sent", {{"authorization", "Bearer abc"}}, "", "Bearer abc"},
      {"scheme in any case", {{"authorization", "BEARER abc"}}, "", "BEARER abc"},
      {"scheme anywhere", {{"authorization", "x-bearer-y"}}, "", "x-bearer-y"},
      {"basic gets the scheme too", {{"authorization", "Basic dXNlcg=="}}, "", "bearer Basic dXNlcg=="},
      {"blank header, cookie read",
       {{"authorization", "   "}},
       R"({"access_key":"tok","refresh_key":"r"})",
       "bearer tok"},
      {"header wins over cookie", {{"authorization", "Bearer h"}}, R"({"access_key":"c"})", "Bearer h"},
      {"cookie alone", {}, R"({"access_key":"k"})", "bearer k"},
      {"cookie without access key", {}, R"({"refresh_key":"r"})", "bearer "},
      {"cookie with null access key", {}, R"({"access_key":null})", "bearer "},
      {"cookie with a number as key", {}, R"({"access_key":12})", "bearer 12"},
      {"cookie not JSON", {}, "abc", "bearer "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ServiceBaseContext::New(Make(c.headers, c.cookie))->Authorization(), c.expected) << c.name;
}

// JSON that is no object where the anonymous access writes one: the client is told, with a failure status.
TEST(ServiceBaseContextTest, CookieHoldingJsonThatIsNotAnObjectFails) {
  try {
    ServiceBaseContext::New(Make({}, R"(["access_key"])"));
    ADD_FAILURE() << "the cookie was taken";
  } catch (const status::Error& error) {
    EXPECT_EQ(error.GetKind(), status::Kind::kFailed);
    EXPECT_EQ(std::string(error.what()), "Invalid class typecast");
  }
}

TEST(ServiceBaseContextTest, WithoutSessionThereIsNoPayload) {
  const auto context = ServiceBaseContext::New(Make({}));
  EXPECT_EQ(context->Payload(), nullptr);
  EXPECT_TRUE(context->Bloqueios().empty());
  EXPECT_EQ(context->LoggedUser(), "undefined");
  EXPECT_EQ(context->LoggedUser("maria").LoggedUser(), "maria");
  EXPECT_EQ(context->LoggedUser("  ").LoggedUser(), "undefined");
  // Neither is a token's user.
  ExpectInvalidToken([&] { context->TokenUser(); }, "no claims");
}

TEST(ServiceBaseContextTest, PayloadIsACopyWithItsBlocks) {
  RequestData request = WithClaims(R"({"user":"joao","bloqueios":["cadastro","exclusao"]})");
  const auto context = ServiceBaseContext::New(request);
  request.claims = Json::parse(R"({"user":"outro"})");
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
    ExpectInvalidToken([&] { ServiceBaseContext::New(WithClaims(payload)); }, payload);
  }
  EXPECT_TRUE(
      ServiceBaseContext::New(WithClaims(R"({"user":"joao","bloqueios":null,"name":null})"))->Bloqueios().empty());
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
      {"service token with header", R"({"user":"svc","type":2})", {{"x-username", "ana"}}, "", "ana", "svc"},
      {"service token without header", R"({"user":"svc","type":2})", {}, "", "svc", "svc"},
      {"service token type as text", R"({"user":"svc","type":"2"})", {{"x-username", "ana"}}, "", "ana", "svc"},
      {"user token ignores header", R"({"user":"joao","type":1})", {{"x-username", "ana"}}, "", "joao", "joao"},
      {"null type is a user token", R"({"user":"joao","type":null})", {{"x-username", "ana"}}, "", "joao", "joao"},
  };
  for (const auto& c : cases) {
    const auto context = ServiceBaseContext::New(WithClaims(c.payload, c.headers));
    if (!c.set.empty()) context->LoggedUser(c.set);
    EXPECT_EQ(context->LoggedUser(), c.expected) << c.name;
    EXPECT_EQ(context->TokenUser(), c.token_user) << c.name;
  }
}

// Without a user name the token names nobody to sign a write with.
TEST(ServiceBaseContextTest, LoggedUserWithoutAUserClaimIsAnInvalidToken) {
  for (const char* payload : {R"({"type":1})", R"({})", R"({"user":""})", R"({"user":"  "})", R"({"user":null})",
                              R"({"user":" ","type":2})"}) {
    const auto context = ServiceBaseContext::New(WithClaims(payload));
    ExpectInvalidToken([&] { context->LoggedUser(); }, std::string(payload) + " as the logged user");
    ExpectInvalidToken([&] { context->TokenUser(); }, std::string(payload) + " as the token's user");
  }
  // A service token's header names nobody by itself.
  const auto context = ServiceBaseContext::New(WithClaims(R"({"type":2})", {{"x-username", "ana"}}));
  EXPECT_EQ(context->LoggedUser(), "ana");
  ExpectInvalidToken([&] { context->TokenUser(); }, "a service token without a user");
}

}  // namespace
}  // namespace framework
