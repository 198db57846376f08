// The fixed text forms of moments, independent of any locale: the service's logs and messages use Brazilian
// day-first dates whatever the machine is set to. Local time follows TZ.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace clocks {

// The calendar fields of a moment in local time.
std::tm LocalTime(std::chrono::system_clock::time_point time);

// "dd/mm/yyyy hh:nn:ss" in local time.
std::string FormatDateTime(std::chrono::system_clock::time_point time);
// The same of calendar fields read already (LocalTime), so that a moment shown several ways is converted once.
std::string FormatDateTime(const std::tm& local);
// "yyyy-mm-dd" in local time.
std::string FormatIsoDate(std::chrono::system_clock::time_point time);
// "yyyy-mm-ddThh:nn:ss+hh:mm" (ISO 8601 with the local offset of that moment).
std::string LocalIsoDateTime(std::chrono::system_clock::time_point time);
// The same of calendar fields read by LocalTime, whose offset they carry.
std::string LocalIsoDateTime(const std::tm& local);
// "yyyy-mm-ddThh:nn:ssZ" (ISO 8601 in UTC).
std::string UtcIsoDateTime(std::chrono::system_clock::time_point time);

}  // namespace clocks
