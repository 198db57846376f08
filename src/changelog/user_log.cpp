/*
 * Converts one moment into the forms an entry needs: the date and time columns are two halves of
 * the same local timestamp, and the document gets formatted text.
 */
#include "changelog/user_log.h"

#include "platform/clock/format.h"
#include "platform/db/local_time.h"

namespace changelog {

db::Date UserLog::GetDate(std::chrono::system_clock::time_point moment) {
  return db::LocalTimestamp(moment).date;
}

db::Time UserLog::GetTime(std::chrono::system_clock::time_point moment) {
  return db::LocalTimestamp(moment).time;
}

std::string UserLog::GetDateTime(std::chrono::system_clock::time_point moment) {
  return clocks::FormatDateTime(moment);
}

}  // namespace changelog
