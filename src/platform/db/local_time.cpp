#include "platform/db/local_time.h"

#include <ctime>

#include "platform/clock/format.h"

namespace db {

Timestamp LocalTimestamp(std::chrono::system_clock::time_point moment) {
  // Whole seconds first, rounded down, so that a moment before 1970 keeps a fraction in [0, 1) of its own second.
  const auto second = std::chrono::floor<std::chrono::seconds>(moment);
  using TenThousandths = std::chrono::duration<std::int64_t, std::ratio<1, 10000>>;
  Timestamp timestamp = CalendarTimestamp(clocks::LocalTime(second));
  timestamp.time.fraction = static_cast<unsigned>(std::chrono::floor<TenThousandths>(moment - second).count());
  return timestamp;
}

Timestamp CalendarTimestamp(const std::tm& local) {
  return {.date = {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)},
          .time = {static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                   static_cast<unsigned>(local.tm_sec)}};
}

}  // namespace db
