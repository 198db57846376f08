/*
 * Writes moments as fixed-width text through snprintf with numeric fields only, so no locale can
 * change the result. A time point is first broken into calendar fields, by LocalTime for local
 * forms or gmtime_r for UTC, and then printed. The overloads taking a time point pass through
 * LocalTime to those taking fields. Fractions of a second do not appear in any form.
 */
#include "platform/clock/format.h"

#include <cstdio>
#include <ctime>

namespace clocks {

std::tm LocalTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // The _r variant fills the caller's struct instead of a buffer shared between threads, and also
  // sets tm_gmtoff, which LocalIsoDateTime relies on.
  localtime_r(&seconds, &local);
  return local;
}

std::string FormatDateTime(std::chrono::system_clock::time_point time) {
  return FormatDateTime(LocalTime(time));
}

std::string FormatDateTime(const std::tm& t) {
  char text[80];
  // tm_mon counts from 0 and tm_year from 1900, hence the corrections.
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

std::string LocalIsoDateTime(std::chrono::system_clock::time_point time) {
  return LocalIsoDateTime(LocalTime(time));
}

std::string LocalIsoDateTime(const std::tm& local) {
  // Offsets of the zone database stay within a day.
  const int offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  // The sign is printed separately because division would lose it for offsets under an hour: -1800
  // seconds is -30 minutes and prints as "-00:30"; -12600 prints as "-03:30".
  const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset_minutes < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return text;
}

std::string UtcIsoDateTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace clocks
