// Values of a query string read the way the columns they are compared with expect them. Failures carry the texts
// the callers answer with: "'7.5' is not a valid integer value" and the like.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace params {

class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A decimal integer with an optional sign, blanks around it allowed, within [min, max]: a value that would not fit
// the column fails like any other bad integer instead of wrapping.
std::int64_t ParseInteger(std::string_view text, std::int64_t min, std::int64_t max);

// A decimal number written with "," or "." as the decimal separator and an optional exponent; no thousands
// separators (1.234,5 fails).
double ParseFloat(std::string_view text);

}  // namespace params
