// Local times of day of moments (following TZ), as schedules read them.
#pragma once

#include <chrono>

#include "platform/db/value.h"

namespace scheduling {
// The local hour and minute of `time`, seconds left out: the time of day that schedules are stored at.
db::Time LocalHourMinute(std::chrono::system_clock::time_point time);
// The start of the minute that holds `time`.
std::chrono::system_clock::time_point FloorToMinute(std::chrono::system_clock::time_point time);

}  // namespace scheduling
