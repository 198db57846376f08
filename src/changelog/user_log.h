// Who made a change and from where, as the request's token tells it, and the forms of a moment that the change log
// writes.
#pragma once

#include <chrono>
#include <string>

#include "platform/db/value.h"

namespace changelog {

struct UserLog {
  std::string name;            // the user's display name
  std::string host_ip;         // the client machine's address
  std::string host_user_name;  // the operating-system user on the client
  std::string host_name;       // the client machine
  std::string user_name;       // the login

  // The local date of `moment`.
  static db::Date GetDate(std::chrono::system_clock::time_point moment);
  // The local time of day of `moment`.
  static db::Time GetTime(std::chrono::system_clock::time_point moment);
  // "dd/mm/yyyy hh:nn:ss" in local time.
  static std::string GetDateTime(std::chrono::system_clock::time_point moment);
};

}  // namespace changelog
