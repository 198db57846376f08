// Local calendar fields of moments (following TZ), as schedules and run-log rows read them.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace scheduling {

std::tm LocalTime(std::chrono::system_clock::time_point time);
// "hh:nn", hours 00-23.
std::string LocalHourMinute(std::chrono::system_clock::time_point time);
// The start of the minute that holds `time`.
std::chrono::system_clock::time_point FloorToMinute(std::chrono::system_clock::time_point time);

}  // namespace scheduling
