#include "platform/clock/weekly_runs.h"

#include <algorithm>
#include <optional>

#include "platform/clock/format.h"

namespace clocks {
namespace {

using std::chrono::days;
using std::chrono::minutes;
using std::chrono::seconds;

seconds OffsetAt(std::chrono::sys_seconds moment) {
  return seconds(LocalTime(moment).tm_gmtoff);
}

}  // namespace

LocalMinute WallMinute(ClockMinute minute) {
  const std::chrono::sys_seconds moment = minute;
  return std::chrono::floor<minutes>(std::chrono::local_seconds((moment + OffsetAt(moment)).time_since_epoch()));
}

ClockMinute RunMinute(LocalMinute wall) {
  // The zone's offsets a day either side: a zone changes its offset at most once in two days, so these are the
  // offsets in force before and after any change near `wall`, and the moments `wall` can be are among `wall` less
  // each of them.
  const std::chrono::sys_seconds as_utc(std::chrono::duration_cast<seconds>(wall.time_since_epoch()));
  const seconds before = OffsetAt(as_utc - days(1));
  const seconds after = OffsetAt(as_utc + days(1));
  std::optional<ClockMinute> found;
  for (const seconds offset : {before, after}) {
    const auto candidate = std::chrono::floor<minutes>(as_utc - offset);
    if (WallMinute(candidate) == wall && (!found || candidate < *found)) found = candidate;
  }
  if (found) return *found;
  // In a gap: the local time runs at the first minute that shows a later one. Between the two candidates the wall
  // time only grows, from before the gap to after it.
  auto low = std::chrono::floor<minutes>(as_utc - std::max(before, after));
  auto high = std::chrono::ceil<minutes>(as_utc - std::min(before, after));
  while (high - low > minutes(1)) {
    const auto middle = low + (high - low) / 2;
    (WallMinute(middle) < wall ? low : high) = middle;
  }
  return high;
}

std::vector<DueWindow> DueWindows(ClockMinute minute) {
  const LocalMinute wall = WallMinute(minute);
  if (RunMinute(wall) != minute) return {};
  // Whatever the clock skipped since the minute before is due now along with the minute's own local time.
  const LocalMinute from = std::min(WallMinute(minute - minutes(1)) + minutes(1), wall);
  std::vector<DueWindow> windows;
  for (LocalMinute at = from; at <= wall;) {
    const auto day = std::chrono::floor<days>(at);
    const LocalMinute last = std::min(wall, LocalMinute(day) + days(1) - minutes(1));
    windows.push_back({.weekday = std::chrono::weekday(day).c_encoding(), .first = at - day, .last = last - day});
    at = last + minutes(1);
  }
  return windows;
}

std::vector<ClockMinute> NextRuns(const WeeklyTimes& times, std::chrono::system_clock::time_point now,
                                  std::size_t count) {
  std::vector<minutes> of_day = times.times;
  std::sort(of_day.begin(), of_day.end());
  of_day.erase(std::unique(of_day.begin(), of_day.end()), of_day.end());
  std::erase_if(of_day, [](minutes time) { return time < minutes(0) || time >= days(1); });
  std::vector<ClockMinute> runs;
  if ((times.days & 0x7Fu) == 0 || of_day.empty()) return runs;

  const ClockMinute current = std::chrono::floor<minutes>(now);
  // Run minutes grow with the local times they are for; a day early covers a repeated hour that `now` is in.
  for (auto day = std::chrono::floor<days>(WallMinute(current)) - days(1); runs.size() < count; day += days(1)) {
    if ((times.days >> std::chrono::weekday(day).c_encoding() & 1u) == 0) continue;
    for (const minutes time : of_day) {
      const ClockMinute run = RunMinute(LocalMinute(day) + time);
      // Several times of one gap run at one minute: once.
      if (run <= current || (!runs.empty() && run <= runs.back())) continue;
      runs.push_back(run);
      if (runs.size() == count) break;
    }
  }
  return runs;
}

}  // namespace clocks
