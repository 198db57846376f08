/*
 * Turns text into typed database values, refusing whatever does not match completely. ConvertValue
 * picks a parser by column type. The Parse functions trim the text, hand it to from_chars or to
 * the Read helpers, and throw a ConversionError that quotes the text as it was received. The Read
 * helpers return an empty optional instead of throwing, which lets ParseTime try one layout and
 * fall back to another.
 */
#include "params/value_conversion.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/text/text.h"

namespace params {
namespace {

// Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "'" + text + "'".
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

// from_chars takes no "+"; a "+" directly followed by a "-" is no number.
void SkipPlus(std::string_view& digits) {
  // A lone "+" stays in place and "+-5" keeps its plus, so from_chars rejects both.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
}

// A number of `min_digits` to `max_digits` digits and nothing else.
std::optional<unsigned> Digits(std::string_view text, size_t min_digits, size_t max_digits) {
  // The callers allow four digits at most, so the sum below cannot overflow. An empty part fails
  // here through min_digits, and signs and blanks fail in the loop.
  if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

std::optional<db::Date> ReadDate(std::string_view text) {
  const auto dot = text.find('.');
  const auto dash = text.find('-');
  // A dot at index 2 wins over a dash at index 4. "05.03.2024" is split at dots, "2024-03-05" at
  // dashes, and everything else at slashes, so "5.3.2024" finds no separator and fails.
  const bool year_first = dot != 2 && dash == 4;
  const char separator = dot == 2 ? '.' : (year_first ? '-' : '/');
  const auto first = text.find(separator);
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find(separator, first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // The last part takes all that remains, so a third separator lands in it and is refused by
  // Digits.
  const std::string_view parts[3] = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                                     text.substr(second + 1)};
  const auto year = Digits(parts[year_first ? 0 : 2], 4, 4);
  const auto month = Digits(parts[1], 1, 2);
  const auto day = Digits(parts[year_first ? 2 : 0], 1, 2);
  if (!year || !month || !day) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                         std::chrono::day(*day)};
  // Digits checks only the form; this turns down days the calendar lacks, such as 31/02/2024 or
  // 29/02/2023, and months such as 13.
  if (!date.ok()) return std::nullopt;
  return db::Date{static_cast<int>(*year), *month, *day};
}

std::optional<db::Time> ReadTime(std::string_view text) {
  const auto first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find(':', first + 1);
  const auto hour = Digits(text.substr(0, first), 1, 2);
  // Without a second colon the minutes run to the end of the text and the seconds become 0: "8:30"
  // reads as 08:30:00, while "8:5" fails because minutes need two digits.
  const auto minute =
      Digits(text.substr(first + 1, second == std::string_view::npos ? second : second - first - 1), 2, 2);
  const auto second_value =
      second == std::string_view::npos ? std::optional<unsigned>(0) : Digits(text.substr(second + 1), 2, 2);
  if (!hour || !minute || !second_value || *hour > 23 || *minute > 59 || *second_value > 59) return std::nullopt;
  return db::Time{*hour, *minute, *second_value, 0};
}

// A date, then optionally one blank and a time.
std::optional<db::Timestamp> ReadDateTime(std::string_view text) {
  const auto blank = text.find(' ');
  // With no blank, substr(0, npos) passes the whole text as the date and the time stays at
  // midnight. A second blank would become part of the hour and make it fail.
  const auto date = ReadDate(text.substr(0, blank));
  if (!date) return std::nullopt;
  if (blank == std::string_view::npos) return db::Timestamp{*date, {}};
  const auto time = ReadTime(text.substr(blank + 1));
  if (!time) return std::nullopt;
  return db::Timestamp{*date, *time};
}

}  // namespace

std::int64_t ParseInteger(std::string_view text, std::int64_t min, std::int64_t max) {
  std::string_view digits = text::Trim(text);
  SkipPlus(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so the end must be compared too: "7.5"
  // yields 7 but stops at the dot. Numbers beyond 64 bits arrive as an error, narrower limits are
  // checked by min and max.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < min || value > max)
    throw ConversionError(Quoted(text) + " is not a valid integer value");
  return value;
}

double ParseFloat(std::string_view text) {
  std::string number(text::Trim(text));
  // Making every separator a comma first lets one search count them all: "7.5" and "7,5" both end
  // as "7.5", while "1.234,5" becomes "1,234,5", has two, and is cleared so that the empty check
  // below rejects it.
  for (char& c : number) {
    if (c == '.') c = ',';
  }
  // One "," at most is the decimal separator; from_chars reads it as ".".
  const auto comma = number.find(',');
  if (comma != std::string::npos) {
    if (number.find(',', comma + 1) != std::string::npos)
      number.clear();
    else
      number[comma] = '.';
  }
  std::string_view digits = number;
  SkipPlus(digits);
  double value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", which isfinite turns away.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    throw ConversionError(Quoted(text) + " is not a valid floating point value");
  return value;
}

db::Date ParseDate(std::string_view text) {
  const auto date = ReadDate(text::Trim(text));
  if (!date) throw ConversionError(Quoted(text) + " is not a valid date");
  return *date;
}

db::Timestamp ParseDateTime(std::string_view text) {
  const auto timestamp = ReadDateTime(text::Trim(text));
  if (!timestamp) throw ConversionError(Quoted(text) + " is not a valid date and time");
  return *timestamp;
}

db::Time ParseTime(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  // A text that is no plain time is read again as a date and time, whose date is then dropped; a
  // date alone therefore gives 00:00:00.
  if (const auto time = ReadTime(trimmed)) return *time;
  return ParseDateTime(text).time;
}

db::Value ConvertValue(db::FieldType type, std::string_view text) {
  using T = db::FieldType;
  using Limits16 = std::numeric_limits<std::int16_t>;
  using Limits32 = std::numeric_limits<std::int32_t>;
  using Limits64 = std::numeric_limits<std::int64_t>;
  switch (type) {
    case T::kSmallint:
      // The limits given to ParseInteger make the cast lossless: 40000 throws here instead of
      // wrapping to a negative number.
      return db::Value::SmallInt(static_cast<std::int16_t>(ParseInteger(text, Limits16::min(), Limits16::max())));
    case T::kInteger:
      return db::Value::Integer(static_cast<std::int32_t>(ParseInteger(text, Limits32::min(), Limits32::max())));
    case T::kLargeint:
      return db::Value::LargeInt(ParseInteger(text, Limits64::min(), Limits64::max()));
    case T::kFloat:
      return db::Value::Float(ParseFloat(text));
    case T::kDate:
      return db::Value::FromDate(ParseDate(text));
    case T::kTime:
      return db::Value::FromTime(ParseTime(text));
    case T::kDateTime:
    case T::kTimeStamp:
    case T::kTimeStampOffset:
      return db::Value::FromTimestamp(ParseDateTime(text));
    default:
      // The text is kept exactly as received, without trimming.
      return db::Value::String(std::string(text));
  }
}

}  // namespace params
