// Moments of the service's clock as the engine's DATE, TIME and TIMESTAMP values: the local calendar date and time
// of day (following TZ), which is what people read in log rows and audit columns.
#pragma once

#include <chrono>
#include <ctime>

#include "platform/db/value.h"

namespace db {

// The local date and time of day of `moment`, to the engine's precision of a ten-thousandth of a second (the rest
// is cut off).
Timestamp LocalTimestamp(std::chrono::system_clock::time_point moment);
// The date and time of day of local calendar fields read already (clocks::LocalTime), whole seconds.
Timestamp CalendarTimestamp(const std::tm& local);

}  // namespace db
