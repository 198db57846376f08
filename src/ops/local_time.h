// Date and time texts of logs and status documents in the fixed Brazilian form, whatever the process locale.
#pragma once

#include <chrono>
#include <string>

namespace ops {

// "dd/mm/yyyy hh:nn:ss" in the local time zone (TZ honoured).
std::string FormatLocalDateTime(std::chrono::system_clock::time_point moment);

}  // namespace ops
