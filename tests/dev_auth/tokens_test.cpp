/*
 * Tests the making of user tokens and of the anonymous cookie by verifying each token with the key
 * that signed it and then reading its claims. Clocks are set by hand, so issue and expiry times
 * can be compared exactly and expiry is reached without waiting.
 */
#include "tokens.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/jwt/claims.h"
#include "platform/web/request.h"

namespace devauth {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde";
// A fixed moment in seconds since the Unix epoch, the unit of the iat and exp claims.
constexpr long long kNow = 1700000000;

clocks::ManualClock At(long long seconds) {
  return clocks::ManualClock{std::chrono::system_clock::time_point{std::chrono::seconds{seconds}}};
}

TEST(UserToken, CarriesTheUserAndPassesTheClaimsCheckUntilItExpires) {
  UserTokenOptions options;
  options.user = "maria";
  options.name = "Maria Souza";
  options.type = 2;
  options.ttl = std::chrono::seconds(60);
  options.algorithm = jwt::Algorithm::kHs512;
  auto clock = At(kNow);
  const jwt::Token token = jwt::Verify(UserToken(options, kKey, clock), kKey);
  EXPECT_EQ(token.algorithm, jwt::Algorithm::kHs512);
  // The whole claims object is compared, so an extra claim would fail too. With a lifetime of 60
  // the expiry is 1700000060.
  EXPECT_EQ(
      token.claims,
      (nlohmann::json{{"user", "maria"}, {"name", "Maria Souza"}, {"type", 2}, {"iat", kNow}, {"exp", kNow + 60}}));
  EXPECT_NO_THROW(jwt::CheckClaims(token.claims, clock));
  // The clock now stands exactly at exp, and the token must already be refused: the last valid
  // second is the one before, with no leeway.
  clock.Advance(std::chrono::seconds(60));
  EXPECT_THROW(jwt::CheckClaims(token.claims, clock), jwt::ClaimsError);
}

TEST(UserToken, LeavesOutNameAndTypeWhenNotGiven) {
  UserTokenOptions options;
  options.user = "joao";
  const jwt::Token token = jwt::Verify(UserToken(options, kKey, At(kNow)), kKey);
  // A value that was not given must leave no claim at all, not even a null one.
  EXPECT_FALSE(token.claims.contains("name"));
  EXPECT_FALSE(token.claims.contains("type"));
}

struct CookieCase {
  bool secure;
  std::string attributes;
};

class AnonymousCookieForm : public testing::TestWithParam<CookieCase> {};

TEST_P(AnonymousCookieForm, HoldsTwoVerifiableTokensAndTheAttributes) {
  const std::string cookie = AnonymousCookie(GetParam().secure, kKey, At(kNow));
  const std::string prefix = "_token= ";
  ASSERT_EQ(cookie.substr(0, prefix.size()), prefix);
  const auto semicolon = cookie.find(';');
  // Everything after the first semicolon is compared, so the order and spacing of the attributes
  // count.
  EXPECT_EQ(cookie.substr(semicolon + 1), GetParam().attributes);
  // The prefix has eight characters with its blank, so the value runs from index 8 up to the
  // semicolon.
  const std::string encoded = cookie.substr(prefix.size(), semicolon - prefix.size());
  // The JSON punctuation must be percent-encoded, because quotes and commas are not allowed raw in
  // a cookie value.
  EXPECT_EQ(encoded.find_first_of("{}\":,"), std::string::npos);
  const auto keys = nlohmann::json::parse(web::UrlDecode(encoded, false));
  const jwt::Token access = jwt::Verify(keys.at("access_key").get<std::string>(), kKey);
  const jwt::Token refresh = jwt::Verify(keys.at("refresh_key").get<std::string>(), kKey);
  EXPECT_EQ(access.claims.at("user"), "anonimo");
  EXPECT_EQ(access.claims.at("iat"), kNow);
  // The refresh token has to outlive the access token, or it could not be used once that one
  // expires.
  EXPECT_LT(access.claims.at("exp").get<long long>(), refresh.claims.at("exp").get<long long>());
  EXPECT_NO_THROW(jwt::CheckClaims(access.claims, At(kNow)));
}

// Without the secure flag the cookie loses HttpOnly as well as Secure; the path and SameSite stay
// the same.
INSTANTIATE_TEST_SUITE_P(Table, AnonymousCookieForm,
                         testing::Values(CookieCase{true, "Path=/; Secure; HttpOnly; SameSite=None"},
                                         CookieCase{false, "Path=/; SameSite=None"}));

}  // namespace
}  // namespace devauth
