// Values of a query string read the way the columns they are compared with expect them. Failures carry the texts
// the callers answer with: "'7.5' is not a valid integer value" and the like.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/field_type.h"
#include "platform/db/value.h"
#include "platform/status/status.h"

namespace params {

// Its text is for the client (status::Kind::kFailed): the answer keeps an error status set before it, else 500.
class ConversionError : public status::Error {
 public:
  explicit ConversionError(const std::string& message) : status::Error(status::Kind::kFailed, message) {}
};

// A decimal integer with an optional sign, blanks around it allowed, within [min, max]: a value that would not fit
// the column fails like any other bad integer instead of wrapping.
std::int64_t ParseInteger(std::string_view text, std::int64_t min, std::int64_t max);

// A decimal number written with "," or "." as the decimal separator and an optional exponent; no thousands
// separators (1.234,5 fails).
double ParseFloat(std::string_view text);

// The layout follows the value: a "." as 3rd character means dd.mm.yyyy, a "-" as 5th yyyy-mm-dd, anything else
// dd/mm/yyyy. Day and month take one or two digits, the year four; the date must exist.
db::Date ParseDate(std::string_view text);

// A date in one of the layouts above, optionally followed by one blank and a time hh:mm or hh:mm:ss.
db::Timestamp ParseDateTime(std::string_view text);

// A time hh:mm or hh:mm:ss, alone or behind a date; fails as a date and time.
db::Time ParseTime(std::string_view text);

// The value as a parameter of a column of `type` expects it: 16, 32 and 64-bit integers within their range,
// doubles, dates, times and timestamps; any other type (texts, numerics, currency, Booleans) keeps the text.
db::Value ConvertValue(db::FieldType type, std::string_view text);

}  // namespace params
