/*
 * Cuts moments down to their minute, so that 14:35:59 gives 14:35; floor rounds towards the past,
 * also for moments before the epoch.
 */
#include "scheduling/local_time.h"

#include "platform/clock/format.h"

namespace scheduling {

db::Time LocalHourMinute(std::chrono::system_clock::time_point time) {
  const std::tm local = clocks::LocalTime(time);
  return db::Time{static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min)};
}

std::chrono::system_clock::time_point FloorToMinute(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::minutes>(time);
}

}  // namespace scheduling
