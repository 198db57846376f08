/*
 * Tries the sources in order of preference and returns the first usable name.
 */
#include "quorvane-host/time_zone.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace webhost {

std::string LocalTimeZoneName() {
  // An empty TZ counts as unset; ":Europe/Paris" gives "Europe/Paris".
  if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? tz + 1 : tz;
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  constexpr std::string_view kZoneInfo = "zoneinfo/";
  // A link to "/usr/share/zoneinfo/Europe/Paris" yields "Europe/Paris"; a failed read or another
  // target falls through.
  if (const auto at = target.find(kZoneInfo); !ec && at != std::string::npos)
    return target.substr(at + kZoneInfo.size());
  std::ifstream file("/etc/timezone");
  if (std::string name; std::getline(file, name) && !name.empty()) return name;
  ::tzset();
  return ::tzname[0];
}

}  // namespace webhost
