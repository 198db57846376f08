// Local time for tests and benchmarks: a fixed zone, and points in time written as wall-clock fields.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <ctime>

namespace support {

// Three hours behind UTC, all year, with no zone database needed; set before any thread starts.
inline void UseBrasiliaTime() {
  setenv("TZ", "<-03>3", 1);
  tzset();
}

// The moment that the process's time zone shows as the given date and time.
inline std::chrono::system_clock::time_point LocalMoment(int year, int month, int day, int hour, int minute,
                                                         int second = 0) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

}  // namespace support
