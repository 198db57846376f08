/*
 * Runs the handler that grants anonymous cookies inside a real HTTP server on a loopback address
 * and calls it with the program's own HTTP client. The fixture starts that server before each test
 * and stops it afterwards, and the handler and the checks share one key and one clock. The tests
 * follow a cookie from the response header into the client's store, decode and verify the tokens
 * in it, and look at what the client sends on to a second server.
 */
#include "anonymous_handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/http/request.h"
#include "platform/jwt/claims.h"
#include "platform/web/request.h"
#include "test_server.h"

namespace devauth {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde";

class AnonymousAccess : public testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so AuthUrl gives a usable address only after this
  // call.
  void SetUp() override { auth_.Start("127.0.0.1", 0); }
  void TearDown() override { auth_.Stop(); }

  std::string AuthUrl() const { return "http://127.0.0.1:" + std::to_string(auth_.Port()) + "/api/auth/"; }

  // Declared before auth_, since members are built in this order and the handler receives the
  // clock. Nothing advances it, so a token cannot expire while a slow test runs.
  const clocks::ManualClock clock_{std::chrono::system_clock::now()};
  webhost::HttpServer auth_{AnonymousHandler(kKey, clock_)};
  // A receiver on another host than the authentication service.
  http_test::TestServer other_host_{"127.0.0.2"};
};

// The cookie holds both keys, signed with the shared key; where the scheduler sends it back is its own rule.
TEST_F(AnonymousAccess, GrantsACookieOfBothSignedKeys) {
  http::Request request;
  request.BaseUrl(AuthUrl()).Resource("anonymous").AddParam("unsecure", "S");
  const http::Response granted = request.Get();
  ASSERT_EQ(granted.status_code, 204);
  EXPECT_EQ(granted.Header("Set-Cookie")->substr(0, 8), "_token= ");

  const std::optional<std::string> cookie = granted.CookieSet("_token");
  ASSERT_TRUE(cookie.has_value());
  ASSERT_EQ(cookie->substr(0, 7), "_token=");
  // Dropping the first seven characters removes "_token=". A blank left in front of the value does
  // no harm, as JSON allows leading whitespace.
  const auto keys = nlohmann::json::parse(web::UrlDecode(cookie->substr(7), false));
  const jwt::Token access = jwt::Verify(keys["access_key"].get<std::string>(), kKey);
  EXPECT_NO_THROW(jwt::CheckClaims(access.claims, clock_));
  EXPECT_NO_THROW(jwt::Verify(keys["refresh_key"].get<std::string>(), kKey));
}

TEST_F(AnonymousAccess, ASecureCookieIsNotSentBackOverPlainHttp) {
  // libcurl counts 127.0.0.1 as a secure context, like browsers do, so this runs on 127.0.0.2.
  webhost::HttpServer auth(AnonymousHandler(kKey, clock_));
  auth.Start("127.0.0.2", 0);
  http::Request request;
  const http::Response granted =
      request.BaseUrl("http://127.0.0.2:" + std::to_string(auth.Port()) + "/api/auth/anonymous").Get();
  ASSERT_EQ(granted.status_code, 204);
  EXPECT_NE(granted.Header("Set-Cookie")->find(";Path=/; Secure; HttpOnly; SameSite=None"), std::string::npos);
  // The same request object keeps its cookies, and this receiver has the same address as the
  // granting server. Cookies do not distinguish ports, so only the Secure attribute can hold this
  // one back; the null in the echoed JSON shows that none was sent.
  request.BaseUrl(other_host_.Url("/echo"));
  EXPECT_EQ(nlohmann::json::parse(request.Get().body)["cookie"], nullptr);
  auth.Stop();
}

TEST_F(AnonymousAccess, AnswersOtherPathsAndMethodsWithErrors) {
  http::Request request;
  EXPECT_EQ(request.BaseUrl(AuthUrl()).Resource("login").Get().status_code, 404);
  // The request still has its base address, and the new resource takes the place of "login";
  // otherwise the answer would be 404 and not 405.
  const http::Response post = request.Resource("anonymous").Post();
  EXPECT_EQ(post.status_code, 405);
  EXPECT_EQ(nlohmann::json::parse(post.body)["error"], "Método não permitido");
}

}  // namespace
}  // namespace devauth
