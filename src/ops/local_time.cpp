/*
 * Turns a clock moment into local calendar text through localtime_r, which fills the caller's own
 * struct.
 */
#include "ops/local_time.h"

#include <cstdio>
#include <ctime>

namespace ops {

std::string FormatLocalDateTime(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[80];  // room for any int the fields could hold
  // tm_mon counts from 0 and tm_year from 1900, so 0 and 125 print as 01 and 2025.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace ops
