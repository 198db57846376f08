// What the resources take from a request for their services, and how a write's failed envelope is answered, through
// a real pipeline.
#include "api/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/http/url.h"
#include "platform/web/app.h"
#include "platform/web/middlewares.h"

namespace api {
namespace {

using Json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The braces fill the request's fields by position: method, target, version, headers, body and the
// caller's address, here the IPv6 loopback.
web::Request Make(Headers headers, std::string target = "/x") {
  return web::Request({"GET", std::move(target), "HTTP/1.1", std::move(headers), "", "::1"});
}

// The cookie that anonymous access writes: the JSON object URL-encoded.
std::string TokenCookie(std::string_view json) {
  // JSON holds quotes and commas, which a cookie value may not carry, so the object travels
  // percent-encoded and ContextOf has to decode it before parsing.
  return "_token=" + http::PercentEncode(json);
}

// The access key is read from the "_token" cookie wherever it stands among the request's cookies.
TEST(ContextOfTest, TheTokenCookieIsFoundAndDecoded) {
  struct Case {
    const char* name;
    Headers headers;
    const char* expected;
  };
  // The letter case tells where a key came from: a header passes through as sent ("Bearer h"),
  // while a key from the cookie gets a lower-case "bearer " in front, and without a usable cookie
  // that prefix stands alone. In the case of another name the value itself contains "_token=", so
  // the cookie's name must be compared, not merely searched for in the text.
  const Case cases[] = {
      {"blank header, cookie read",
       {{"Authorization", "   "}, {"Cookie", "a=1; " + TokenCookie(R"({"access_key":"tok","refresh_key":"r"})")}},
       "bearer tok"},
      {"header wins over cookie",
       {{"Authorization", "Bearer h"}, {"Cookie", TokenCookie(R"({"access_key":"c"})")}},
       "Bearer h"},
      {"cookie after others", {{"Cookie", "x=y;" + TokenCookie(R"({"access_key":"k"})") + "; z=w"}}, "bearer k"},
      {"cookie not JSON", {{"Cookie", "_token=abc"}}, "bearer "},
      {"cookie of another name", {{"Cookie", "token=" + TokenCookie(R"({"access_key":"k"})")}}, "bearer "},
      {"cookie headers given twice",
       {{"Cookie", "a=1"}, {"Cookie", TokenCookie(R"({"access_key":"k2"})")}},
       "bearer k2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ContextOf(Make(c.headers))->Authorization(), c.expected) << c.name;
}

TEST(ContextOfTest, QueryParametersHeadersAndClaimsAreCopied) {
  // A repeated parameter is joined by commas in the order given, so "a,eq,1" and "c" become
  // "a,eq,1,c". Names keep their letter case: "Sort" is not found as "sort".
  auto request = Make({{"X-Custom", "1"}}, "/x?fields=a,eq,1&Sort=b&fields=c");
  request.SetSession(Json{{"user", "joao"}});
  const auto context = ContextOf(request);
  // Replacing the session after the context was built shows that the context kept its own copy of
  // the claims.
  request.SetSession(Json{{"user", "outro"}});
  EXPECT_EQ(context->QueryParams(), (std::map<std::string, std::string>{{"Sort", "b"}, {"fields", "a,eq,1,c"}}));
  EXPECT_EQ(context->QueryParams().count("sort"), 0u);
  EXPECT_EQ(context->Headers().at("x-custom"), "1");
  EXPECT_EQ(context->TokenUser(), "joao");
  EXPECT_EQ(ContextOf(Make({}))->Payload(), nullptr);
}

struct Served {
  int status;
  std::string body;
  std::string content_type;
  bool failed;
};

// One request through the JSON middleware and a handler that answers the envelope as a write does.
Served Serve(const response::Response& envelope) {
  web::App app;
  app.Use(web::Jhonson());
  app.Use(web::HandleException());
  bool failed = false;
  app.Post("/x", [&](web::Request&, web::Response& response) {
    // On true the 400 is already in the response, so the handler must not go on to set its own
    // 201.
    failed = AnswerFailure(response, envelope);
    if (!failed) response.SetStatus(201).SetContent(Json::object());
  });
  web::Request request({"POST", "/x", "HTTP/1.1", {}, "", "::1"});
  web::Response response;
  app.Handle(request, response);
  response.Finish();
  return {response.Status(), response.Body(), response.Header("Content-Type"), failed};
}

TEST(AnswerFailureTest, MessagesBecomeThe400AnswerAndNoMessagesLeaveTheResponseToTheHandler) {
  response::Response envelope;
  envelope.Error("Obrigatório", "descricao_age").Warning("Cuidado");
  const Served failed = Serve(envelope);
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, R"([{"field":"descricao_age","error":"Obrigatório"},{"warning":"Cuidado"}])");
  EXPECT_EQ(failed.content_type, "application/json; charset=UTF-8");

  // An error text of one blank counts as no message, so the envelope is no failure and the
  // handler's 201 stands.
  const Served succeeded = Serve(response::Response().Error(" "));
  EXPECT_FALSE(succeeded.failed);
  EXPECT_EQ(succeeded.status, 201);
  EXPECT_EQ(succeeded.body, "{}");
}

}  // namespace
}  // namespace api
