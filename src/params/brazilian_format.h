// The Brazilian text forms of database values, fixed whatever the machine's locale: numbers "1.234,50", dates
// "dd/mm/yyyy", times "hh:nn:ss". The change log shows values to people in these forms.
#pragma once

#include <string>

#include "platform/db/value.h"

namespace params {

// The number rounded half away from zero to `decimals` places, with "," before the decimals and, when `grouped`,
// "." between thousands: FormatNumber(1234.5, 2, true) is "1.234,50". Raises DatabaseError (kConversion) when the
// value is not a number.
std::string FormatNumber(const db::Value& value, int decimals, bool grouped);

std::string FormatBrazilianDate(const db::Date& date);             // "dd/mm/yyyy"
std::string FormatBrazilianTime(const db::Time& time);             // "hh:nn:ss", the fraction left out
std::string FormatBrazilianDateTime(const db::Timestamp& moment);  // "dd/mm/yyyy hh:nn:ss"

// The value as text: numbers with "," as decimal separator and no trailing zeros ("12,5"), dates and times in
// the forms above, booleans "True"/"False", text and bytes as they are, null as "".
std::string ValueText(const db::Value& value);

}  // namespace params
