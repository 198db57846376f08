/*
 * Checks the ISO text of fixed instants in several zones, switching TZ for the whole process
 * before each call and clearing it at the end.
 */
#include "platform/clock/format.h"

#include <gtest/gtest.h>

#include <ctime>

#include "data/scoped_env.h"

namespace clocks {
namespace {

using namespace std::chrono_literals;

TEST(LocalIsoDateTime, WritesTheLocalTimeWithItsOffset) {
  const auto utc = std::chrono::sys_days{std::chrono::year{2024} / 7 / 1} + 12h + 5min;
  const struct {
    const char* zone;
    std::chrono::system_clock::time_point time;
    const char* text;
  } cases[] = {
      {"UTC", utc, "2024-07-01T12:05:00+00:00"},
      {"America/Sao_Paulo", utc, "2024-07-01T09:05:00-03:00"},
      {"Asia/Kolkata", utc, "2024-07-01T17:35:00+05:30"},
      {"Europe/Berlin", utc, "2024-07-01T14:05:00+02:00"},
      {"Europe/Berlin", utc - std::chrono::days(180), "2024-01-03T13:05:00+01:00"},
      {"America/St_Johns", utc - std::chrono::days(180) - 12h - 5min, "2024-01-02T20:30:00-03:30"},
  };
  data::ScopedEnv env;
  for (const auto& c : cases) {
    env.Set("TZ", c.zone);
    // Makes the C library read the new TZ; without it the zone of the previous row could stay in
    // use.
    tzset();
    EXPECT_EQ(LocalIsoDateTime(c.time), c.text) << c.zone;
  }
  env.Clear("TZ");
  tzset();
}

}  // namespace
}  // namespace clocks
