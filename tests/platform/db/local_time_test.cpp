// Moments of the clock as the engine's local date and time of day.
#include "platform/db/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace db {
namespace {

using namespace std::chrono_literals;

TEST(LocalTimeTest, MomentsBecomeLocalDatesAndTimesOfDay) {
  // Three hours behind UTC all year, without a zone database.
  setenv("TZ", "<-03>3", 1);
  tzset();
  const auto day = [](int year, unsigned month, unsigned d) {
    return std::chrono::sys_days{std::chrono::year{year} / month / d};
  };
  const struct {
    std::chrono::system_clock::time_point moment;
    Timestamp expected;
  } cases[] = {
      {day(2024, 3, 5) + 2h + 30min + 15s + 250ms, {{2024, 3, 4}, {23, 30, 15, 2500}}},
      {day(2024, 3, 5) + 3h, {{2024, 3, 5}, {0, 0, 0, 0}}},
      // Below a ten-thousandth of a second is cut off, not rounded.
      {day(2024, 2, 29) + 15h + 59min + 59s + 999999us, {{2024, 2, 29}, {12, 59, 59, 9999}}},
      // Before 1970 the fraction still counts forward from its own second.
      {day(1969, 12, 31) + 23h + 59min + 59s + 500ms, {{1969, 12, 31}, {20, 59, 59, 5000}}},
  };
  for (const auto& c : cases) {
    const Timestamp local = LocalTimestamp(c.moment);
    EXPECT_EQ(local, c.expected) << FormatTimestamp(local);
  }
}

}  // namespace
}  // namespace db
