#include "platform/clock/format.h"

#include <cstdio>
#include <ctime>

namespace clocks {

std::tm LocalTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string FormatDateTime(std::chrono::system_clock::time_point time) {
  const std::tm t = LocalTime(time);
  char text[80];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string FormatIsoDate(std::chrono::system_clock::time_point time) {
  const std::tm t = LocalTime(time);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

}  // namespace clocks
