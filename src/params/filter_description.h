// The Portuguese description of one applied filter, for the listing's heading.
#pragma once

#include <string>
#include <string_view>

#include "params/filter.h"

namespace params {

// `field_description` is what the data dictionary says of the field or command. Built by concatenation only, so
// neither the description nor the values can act as a pattern.
std::string DescribeFilter(const Filter& filter, std::string_view field_description);

// "jan" ... "dez" for 1 ... 12.
std::string_view MonthAbbreviation(int month);

}  // namespace params
