// When a weekly schedule runs, in local wall time (following TZ), for the scheduler and for the preview of next
// runs alike, so both agree to the minute:
//   - a schedule runs on its weekdays at each of its times of day;
//   - a time that the local clock skips (spring forward) runs once, at the first minute after the gap, as part of
//     the local day it belongs to;
//   - a time that the local clock shows twice (fall back) runs once, at its first occurrence.
// A time of day is a whole minute; one with seconds never runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace clocks {

// A minute of the clock (UTC), and a minute as a local wall clock shows it.
using ClockMinute = std::chrono::sys_time<std::chrono::minutes>;
using LocalMinute = std::chrono::local_time<std::chrono::minutes>;

// The local wall time that the clock minute `minute` shows.
LocalMinute WallMinute(ClockMinute minute);

// The clock minute at which a schedule due at local wall time `wall` runs: `wall` itself when it occurs once, its
// first occurrence when it occurs twice, the first minute after the gap when it never occurs.
ClockMinute RunMinute(LocalMinute wall);

// A stretch of local times of day of one local weekday, due at the same clock minute.
struct DueWindow {
  unsigned weekday = 0;           // 0 Sunday, as std::tm counts
  std::chrono::minutes first{0};  // after local midnight, both ends included
  std::chrono::minutes last{0};

  friend bool operator==(const DueWindow&, const DueWindow&) = default;
};

// What is due at the clock minute `minute`: the local time it shows and, at the first minute after a gap, the times
// of the gap, one window per local day; nothing at a minute whose local time was shown before.
std::vector<DueWindow> DueWindows(ClockMinute minute);

// A schedule's weekdays and times of day.
struct WeeklyTimes {
  unsigned days = 0;                        // bit n is weekday n, 0 Sunday
  std::vector<std::chrono::minutes> times;  // after local midnight, 0 to 23:59; any order, repeats allowed
};

// The first `count` clock minutes after the one that holds `now` at which `times` run, in order and each once.
std::vector<ClockMinute> NextRuns(const WeeklyTimes& times, std::chrono::system_clock::time_point now,
                                  std::size_t count);

}  // namespace clocks
