// The rules of when a weekly schedule runs, on ordinary weeks and on the days daylight saving starts and ends, in
// zones of the zone database.
#include "platform/clock/weekly_runs.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "data/scoped_env.h"
#include "platform/clock/format.h"

namespace clocks {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::year;

constexpr unsigned kEveryDay = 0x7F;
constexpr unsigned kSunday = 1u << 0;
constexpr unsigned kMonday = 1u << 1;
constexpr unsigned kWednesday = 1u << 3;
constexpr unsigned kSaturday = 1u << 6;

// TZ for one test, and back as it was after it.
class InZone {
 public:
  explicit InZone(const char* zone) {
    env_.Set("TZ", zone);
    tzset();
  }
  ~InZone() {
    env_.Clear("TZ");
    tzset();
  }

 private:
  data::ScopedEnv env_;
};

// "hh:nn" as minutes after midnight.
std::chrono::minutes At(const std::string& text) {
  return std::chrono::hours(std::stoi(text.substr(0, 2))) + std::chrono::minutes(std::stoi(text.substr(3, 2)));
}

WeeklyTimes Week(unsigned days, const std::vector<std::string>& times) {
  WeeklyTimes week{.days = days, .times = {}};
  for (const std::string& time : times)
    week.times.push_back(At(time));
  return week;
}

// Each run as its local time with offset, then its UTC instant.
std::vector<std::string> Texts(const std::vector<ClockMinute>& runs) {
  std::vector<std::string> texts;
  for (const ClockMinute run : runs)
    texts.push_back(LocalIsoDateTime(run) + " " + UtcIsoDateTime(run));
  return texts;
}

struct NextRunsCase {
  const char* name;
  const char* zone;
  unsigned days;
  std::vector<std::string> times;
  std::chrono::system_clock::time_point now;
  std::size_t count;
  std::vector<std::string> expected;
};

class NextRunsOf : public testing::TestWithParam<NextRunsCase> {};

TEST_P(NextRunsOf, FollowsTheWeekAndTheZone) {
  const NextRunsCase& c = GetParam();
  InZone zone(c.zone);
  EXPECT_EQ(Texts(NextRuns(Week(c.days, c.times), c.now, c.count)), c.expected);
}

// São Paulo had daylight saving until 2019: it began on 4 November 2018 (00:00 became 01:00) and ended on
// 18 February 2018 (00:00 became 23:00 of the 17th). Berlin's summer time of 2026 runs from 29 March (02:00 becomes
// 03:00) to 25 October (03:00 becomes 02:00).
INSTANTIATE_TEST_SUITE_P(
    Cases, NextRunsOf,
    testing::Values(
        NextRunsCase{
            "SaoPauloSpringForward",
            "America/Sao_Paulo",
            kEveryDay,
            {"01:00", "00:30", "00:00", "23:30"},
            sys_days{year{2018} / 11 / 3} + 15h,  // 12:00 local
            5,
            {"2018-11-03T23:30:00-03:00 2018-11-04T02:30:00Z",
             // 00:00 and 00:30 of the 4th do not exist: they run with 01:00, once.
             "2018-11-04T01:00:00-02:00 2018-11-04T03:00:00Z", "2018-11-04T23:30:00-02:00 2018-11-05T01:30:00Z",
             "2018-11-05T00:00:00-02:00 2018-11-05T02:00:00Z", "2018-11-05T00:30:00-02:00 2018-11-05T02:30:00Z"}},
        NextRunsCase{
            "SaoPauloSpringForwardGapTimeAlone",
            "America/Sao_Paulo",
            kSunday,
            {"00:15"},
            sys_days{year{2018} / 11 / 3} + 15h,
            2,
            {"2018-11-04T01:00:00-02:00 2018-11-04T03:00:00Z", "2018-11-11T00:15:00-02:00 2018-11-11T02:15:00Z"}},
        NextRunsCase{
            "SaoPauloFallBack",
            "America/Sao_Paulo",
            kEveryDay,
            {"22:59", "23:00", "23:30", "00:00"},
            sys_days{year{2018} / 2 / 17} + 14h,  // 12:00 local, summer time
            5,
            {"2018-02-17T22:59:00-02:00 2018-02-18T00:59:00Z",
             // 23:00 to 23:59 of the 17th are shown twice: the first time counts.
             "2018-02-17T23:00:00-02:00 2018-02-18T01:00:00Z", "2018-02-17T23:30:00-02:00 2018-02-18T01:30:00Z",
             "2018-02-18T00:00:00-03:00 2018-02-18T03:00:00Z", "2018-02-18T22:59:00-03:00 2018-02-19T01:59:00Z"}},
        NextRunsCase{
            "SaoPauloFallBackFromInsideTheRepeatedHour",
            "America/Sao_Paulo",
            kSaturday,
            {"23:10", "23:40"},
            sys_days{year{2018} / 2 / 18} + 2h + 20min,  // 23:20 of the 17th, the second time
            2,
            {"2018-02-24T23:10:00-03:00 2018-02-25T02:10:00Z", "2018-02-24T23:40:00-03:00 2018-02-25T02:40:00Z"}},
        NextRunsCase{
            "BerlinSpringForward",
            "Europe/Berlin",
            kSunday,
            {"01:59", "02:00", "02:30", "03:30"},
            sys_days{year{2026} / 3 / 28} + 12h,
            4,
            {"2026-03-29T01:59:00+01:00 2026-03-29T00:59:00Z", "2026-03-29T03:00:00+02:00 2026-03-29T01:00:00Z",
             "2026-03-29T03:30:00+02:00 2026-03-29T01:30:00Z", "2026-04-05T01:59:00+02:00 2026-04-04T23:59:00Z"}},
        NextRunsCase{
            "BerlinFallBack",
            "Europe/Berlin",
            kSunday,
            {"02:00", "02:30", "03:00"},
            sys_days{year{2026} / 10 / 24} + 12h,
            4,
            {"2026-10-25T02:00:00+02:00 2026-10-25T00:00:00Z", "2026-10-25T02:30:00+02:00 2026-10-25T00:30:00Z",
             "2026-10-25T03:00:00+01:00 2026-10-25T02:00:00Z", "2026-11-01T02:00:00+01:00 2026-11-01T01:00:00Z"}},
        NextRunsCase{"BerlinFallBackFromInsideTheRepeatedHour",
                     "Europe/Berlin",
                     kSunday,
                     {"02:00", "02:30", "03:00"},
                     sys_days{year{2026} / 10 / 25} + 1h + 15min,  // 02:15 winter time, the second time
                     1,
                     {"2026-10-25T03:00:00+01:00 2026-10-25T02:00:00Z"}},
        NextRunsCase{
            "WeekdayFlagsAndTheWeekWrap",
            "Europe/Berlin",
            kMonday | kWednesday | kSaturday,
            {"18:30", "09:00"},
            sys_days{year{2024} / 6 / 5} + 17h,  // Wednesday 5 June 2024, 19:00 summer time
            5,
            {"2024-06-08T09:00:00+02:00 2024-06-08T07:00:00Z", "2024-06-08T18:30:00+02:00 2024-06-08T16:30:00Z",
             "2024-06-10T09:00:00+02:00 2024-06-10T07:00:00Z", "2024-06-10T18:30:00+02:00 2024-06-10T16:30:00Z",
             "2024-06-12T09:00:00+02:00 2024-06-12T07:00:00Z"}},
        NextRunsCase{"TheCurrentMinuteHasPassed",
                     "America/Sao_Paulo",
                     kEveryDay,
                     {"09:00", "09:01"},
                     sys_days{year{2024} / 6 / 5} + 12h + 59s,  // 09:00:59 local
                     1,
                     {"2024-06-05T09:01:00-03:00 2024-06-05T12:01:00Z"}},
        NextRunsCase{"NoWeekday", "Europe/Berlin", 0, {"09:00"}, sys_days{year{2024} / 6 / 5}, 10, {}},
        NextRunsCase{"NoTime", "Europe/Berlin", kEveryDay, {}, sys_days{year{2024} / 6 / 5}, 10, {}},
        NextRunsCase{"NoneAsked", "Europe/Berlin", kEveryDay, {"09:00"}, sys_days{year{2024} / 6 / 5}, 0, {}}),
    [](const testing::TestParamInfo<NextRunsCase>& info) { return info.param.name; });

TEST(NextRuns, AHundredRunsOfOneTimeAWeek) {
  InZone zone("America/Sao_Paulo");
  // Mondays at 07:45 from Tuesday 2 January 2024; São Paulo keeps UTC-3 all year since 2019.
  const auto runs = NextRuns(Week(kMonday, {"07:45"}), sys_days{year{2024} / 1 / 2}, 100);
  ASSERT_EQ(runs.size(), 100u);
  for (std::size_t at = 0; at < runs.size(); ++at) {
    EXPECT_EQ(runs[at], sys_days{year{2024} / 1 / 8} + std::chrono::weeks(at) + 10h + 45min) << at;
  }
  EXPECT_EQ(LocalIsoDateTime(runs.back()), "2025-12-01T07:45:00-03:00");
}

struct DueCase {
  const char* zone;
  ClockMinute minute;
  std::vector<DueWindow> expected;
};

TEST(DueWindows, GapsRunAtTheirFirstMinuteAfterAndRepeatedMinutesNotAgain) {
  const auto sao_paulo_spring = std::chrono::floor<std::chrono::minutes>(sys_days{year{2018} / 11 / 4} + 3h);
  const auto berlin_spring = std::chrono::floor<std::chrono::minutes>(sys_days{year{2026} / 3 / 29} + 1h);
  const auto berlin_fall = std::chrono::floor<std::chrono::minutes>(sys_days{year{2026} / 10 / 25} + 1h);
  const auto apia_skip = std::chrono::floor<std::chrono::minutes>(sys_days{year{2011} / 12 / 30} + 10h);
  const DueCase cases[] = {
      {"America/Sao_Paulo", sao_paulo_spring - 1min, {{6, 23h + 59min, 23h + 59min}}},
      {"America/Sao_Paulo", sao_paulo_spring, {{0, 0min, 1h}}},
      {"America/Sao_Paulo", sao_paulo_spring + 1min, {{0, 1h + 1min, 1h + 1min}}},
      {"Europe/Berlin", berlin_spring, {{0, 2h, 3h}}},
      {"Europe/Berlin", berlin_fall - 1min, {{0, 2h + 59min, 2h + 59min}}},
      {"Europe/Berlin", berlin_fall, {}},  // 02:00 again
      {"Europe/Berlin", berlin_fall + 59min, {}},
      {"Europe/Berlin", berlin_fall + 1h, {{0, 3h, 3h}}},
      // Samoa crossed the date line by leaving out Friday 30 December 2011: the whole day runs at midnight after.
      {"Pacific/Apia", apia_skip, {{5, 0min, 23h + 59min}, {6, 0min, 0min}}},
  };
  for (const DueCase& c : cases) {
    InZone zone(c.zone);
    EXPECT_EQ(DueWindows(c.minute), c.expected) << c.zone << " " << UtcIsoDateTime(c.minute);
  }
}

// The scheduler asks minute by minute what is due, the preview asks when each time runs: over days of changes,
// every local minute of every day is due exactly once, at the minute the preview names for it.
TEST(DueWindows, AgreeWithNextRunsMinuteByMinute) {
  const struct {
    const char* zone;
    sys_days first_day;  // UTC; three days from here are walked
  } spans[] = {
      {"America/Sao_Paulo", sys_days{year{2018} / 11 / 3}}, {"America/Sao_Paulo", sys_days{year{2018} / 2 / 16}},
      {"Europe/Berlin", sys_days{year{2026} / 3 / 28}},     {"Europe/Berlin", sys_days{year{2026} / 10 / 24}},
      {"Pacific/Apia", sys_days{year{2011} / 12 / 29}},
  };
  WeeklyTimes every_minute{.days = kEveryDay, .times = {}};
  for (auto time = 0min; time < 24h; time += 1min)
    every_minute.times.push_back(time);

  for (const auto& span : spans) {
    InZone zone(span.zone);
    const ClockMinute begin = span.first_day;
    const ClockMinute end = begin + std::chrono::days(3);
    std::map<LocalMinute, ClockMinute> due_at;  // each local minute and the clock minute it was due at
    std::vector<ClockMinute> minutes_with_work;
    for (ClockMinute minute = begin; minute < end; minute += 1min) {
      const auto windows = DueWindows(minute);
      if (!windows.empty()) minutes_with_work.push_back(minute);
      for (const DueWindow& window : windows) {
        // A window's day is the minute's own local day or one of the days just before it.
        const auto today = std::chrono::floor<std::chrono::days>(WallMinute(minute));
        const auto back = (std::chrono::weekday(today) - std::chrono::weekday(window.weekday)).count();
        const LocalMinute day = today - std::chrono::days(back);
        for (auto time = window.first; time <= window.last; time += 1min) {
          const auto [where, fresh] = due_at.emplace(day + time, minute);
          EXPECT_TRUE(fresh) << span.zone << ": " << UtcIsoDateTime(minute) << " repeats a local minute";
        }
      }
    }
    // The local days wholly inside the walk: every one of their minutes was due once, where RunMinute says.
    const auto first_local = std::chrono::floor<std::chrono::days>(WallMinute(begin)) + std::chrono::days(1);
    const auto last_local = std::chrono::floor<std::chrono::days>(WallMinute(end - 1min));
    for (LocalMinute wall = first_local; wall < LocalMinute(last_local); wall += 1min) {
      const auto found = due_at.find(wall);
      ASSERT_NE(found, due_at.end()) << span.zone << ": a local minute never due";
      EXPECT_EQ(found->second, RunMinute(wall)) << span.zone;
    }
    // A schedule of every minute runs exactly at the minutes that have work.
    const auto runs = NextRuns(every_minute, begin - 1min, minutes_with_work.size());
    EXPECT_EQ(runs, minutes_with_work) << span.zone;
  }
}

}  // namespace
}  // namespace clocks
