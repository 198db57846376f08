// The fixed text forms of moments, independent of any locale: the service's logs and messages use Brazilian
// day-first dates whatever the machine is set to. Local time follows TZ.
#pragma once

#include <chrono>
#include <string>

namespace clocks {

// "dd/mm/yyyy hh:nn:ss" in local time.
std::string FormatDateTime(std::chrono::system_clock::time_point time);
// "yyyy-mm-dd" in local time.
std::string FormatIsoDate(std::chrono::system_clock::time_point time);

}  // namespace clocks
