#include "platform/jwt/claims.h"

#include <gtest/gtest.h>

namespace jwt {
namespace {

constexpr std::int64_t kNow = 1700000000;

struct Case {
  std::string name;
  nlohmann::json claims;
  bool accepted;
  std::string reason = {};  // the message of a refusal
};

std::vector<Case> Cases() {
  return {
      {"Valid", {{"iat", kNow - 10}, {"exp", kNow + 3600}}, true},
      {"ValidWithNbfInThePast", {{"iat", kNow}, {"exp", kNow + 1}, {"nbf", kNow - 1}}, true},
      {"NbfIsNow", {{"iat", kNow}, {"exp", kNow + 1}, {"nbf", kNow}}, true},
      {"ExpOneSecondAhead", {{"iat", kNow}, {"exp", kNow + 1}}, true},
      {"ExpAFractionAhead", {{"iat", kNow}, {"exp", kNow + 0.5}}, true},
      {"IatInTheFutureIsNoTimeCheck", {{"iat", kNow + 60}, {"exp", kNow + 3600}}, true},
      {"ExpIsNow", {{"iat", kNow - 10}, {"exp", kNow}}, false, "token has expired"},
      {"Expired", {{"iat", kNow - 7200}, {"exp", kNow - 3600}}, false, "token has expired"},
      {"ExpiredByAFraction", {{"iat", kNow}, {"exp", kNow - 0.5}}, false, "token has expired"},
      {"NbfInTheFuture", {{"iat", kNow}, {"exp", kNow + 3600}, {"nbf", kNow + 1}}, false, "token is not valid yet"},
      {"NoExp", {{"iat", kNow}}, false, "token has no \"exp\" claim"},
      {"NoIat", {{"exp", kNow + 3600}}, false, "token has no \"iat\" claim"},
      {"NoClaims", nlohmann::json::object(), false, "token has no \"exp\" claim"},
      {"ExpAsText", {{"iat", kNow}, {"exp", "1800000000"}}, false, "token claim \"exp\" is not a number"},
      {"IatNull", {{"iat", nullptr}, {"exp", kNow + 3600}}, false, "token claim \"iat\" is not a number"},
      {"NbfAsBoolean",
       {{"iat", kNow}, {"exp", kNow + 3600}, {"nbf", true}},
       false,
       "token claim \"nbf\" is not a number"},
      {"NotAnObject", nlohmann::json::array({1}), false, "token claims are not a JSON object"},
  };
}

class ClaimsCheck : public testing::TestWithParam<Case> {};

TEST_P(ClaimsCheck, FollowsTheTimeRules) {
  const clocks::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{kNow}}};
  if (GetParam().accepted) {
    EXPECT_NO_THROW(CheckClaims(GetParam().claims, clock));
    return;
  }
  try {
    CheckClaims(GetParam().claims, clock);
    FAIL() << "accepted";
  } catch (const ClaimsError& e) {
    EXPECT_EQ(e.what(), GetParam().reason);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ClaimsCheck, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Claims, ReadsTheClockAtEachCheck) {
  clocks::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{kNow}}};
  const nlohmann::json claims = {{"iat", kNow}, {"exp", kNow + 60}};
  EXPECT_NO_THROW(CheckClaims(claims, clock));
  clock.Advance(std::chrono::seconds{59});
  EXPECT_NO_THROW(CheckClaims(claims, clock));
  clock.Advance(std::chrono::seconds{1});
  EXPECT_THROW(CheckClaims(claims, clock), ClaimsError);
}

}  // namespace
}  // namespace jwt
