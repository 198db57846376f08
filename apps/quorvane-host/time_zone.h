#pragma once

#include <string>

namespace webhost {

// The name of the time zone local times follow: TZ when set, else the zone /etc/localtime points at, else
// /etc/timezone, else the C library's abbreviation.
std::string LocalTimeZoneName();

}  // namespace webhost
