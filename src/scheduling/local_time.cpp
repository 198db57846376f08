#include "scheduling/local_time.h"

#include <cstdio>

#include "platform/clock/format.h"

namespace scheduling {

db::Time LocalHourMinute(std::chrono::system_clock::time_point time) {
  const std::tm local = clocks::LocalTime(time);
  return db::Time{static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min)};
}

std::string LocalIsoDateTime(std::chrono::system_clock::time_point time) {
  const std::tm local = clocks::LocalTime(time);
  // Offsets of the zone database stay within a day.
  const int offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset_minutes < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return text;
}

std::chrono::system_clock::time_point FloorToMinute(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::minutes>(time);
}

}  // namespace scheduling
