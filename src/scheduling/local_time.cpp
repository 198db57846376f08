#include "scheduling/local_time.h"

#include <cstdio>

#include "platform/clock/format.h"

namespace scheduling {

std::string LocalHourMinute(std::chrono::system_clock::time_point time) {
  const std::tm local = clocks::LocalTime(time);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

std::chrono::system_clock::time_point FloorToMinute(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::minutes>(time);
}

}  // namespace scheduling
