/*
 * Converts database values between kinds and to and from text. The local parsers report text they
 * cannot read as an empty optional; the accessors turn that into a DatabaseError through Fail,
 * which does not return. The narrower integer accessors go through AsLargeInt, which refuses to
 * drop a fraction, whereas AsNumeric rounds. The date and time parsers share a cursor, pos, moved
 * past what has been read, so that a caller can continue from there or see that text is left over.
 */
#include "platform/db/value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/db/database_error.h"
#include "platform/text/text.h"

namespace db {
namespace {

// Entry n is 10^n. The table ends at 10^18, the largest power of ten that a signed 64-bit integer
// holds.
constexpr std::int64_t kPowersOfTen[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000,
                                         10000000000000000,
                                         100000000000000000,
                                         1000000000000000000};
// The last index of kPowersOfTen, so the two must change together: a larger limit would let a
// scale read past the table.
constexpr int kMaxScale = 18;

// A number, a date or a truth value read from text may stand between spaces and tabs; a line break or another
// control character makes the text no such value.
std::string_view Trim(std::string_view text) {
  return text::Trim(text, " \t");
}

// Reads exactly `digits` decimal digits at `pos`.
std::optional<unsigned> Digits(std::string_view text, size_t& pos, size_t digits) {
  if (pos + digits > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Moved only now, so a failed read leaves pos where it was.
  pos += digits;
  return value;
}

// Consumes `c` if it comes next and otherwise leaves pos alone, which lets ParseTime use it to
// test for an optional part.
bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Reads "yyyy-mm-dd", leading zeros required, and leaves pos after the day so that a time can
// follow.
std::optional<Date> ParseDate(std::string_view text, size_t& pos) {
  const auto year = Digits(text, pos, 4);
  if (!year || !Expect(text, pos, '-')) return std::nullopt;
  const auto month = Digits(text, pos, 2);
  if (!month || !Expect(text, pos, '-')) return std::nullopt;
  const auto day = Digits(text, pos, 2);
  if (!day) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                        std::chrono::day(*day)};
  // Checks the calendar as well as the ranges: 2024-02-29 passes, 2023-02-29 does not.
  if (!ymd.ok()) return std::nullopt;
  return Date{static_cast<int>(*year), *month, *day};
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.f" with up to four fraction digits (more are cut off).
std::optional<Time> ParseTime(std::string_view text, size_t& pos) {
  Time time;
  const auto hour = Digits(text, pos, 2);
  if (!hour || !Expect(text, pos, ':')) return std::nullopt;
  const auto minute = Digits(text, pos, 2);
  if (!minute) return std::nullopt;
  time.hour = *hour;
  time.minute = *minute;
  // Once the colon is taken the seconds are required: "10:05" reads as 10:05:00, but "10:05:" is
  // refused.
  if (Expect(text, pos, ':')) {
    const auto second = Digits(text, pos, 2);
    if (!second) return std::nullopt;
    time.second = *second;
    if (Expect(text, pos, '.')) {
      // The weight of the next digit in ten-thousandths: ".25" gives 2 * 1000 + 5 * 100 = 2500.
      // After four digits the weight is 0, so later digits are consumed but add nothing.
      unsigned scale = 1000;
      size_t count = 0;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        time.fraction += static_cast<unsigned>(text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
        ++count;
      }
      if (count == 0) return std::nullopt;
    }
  }
  // Two digits can reach 99, so the ranges are checked here; 24:00 and a leap second of 60 are
  // refused.
  if (time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
  return time;
}

// Reads a date and an optional time after one space or a 'T', and requires the whole text to be
// used. A date alone means midnight.
std::optional<Timestamp> ParseTimestamp(std::string_view text) {
  size_t pos = 0;
  const auto date = ParseDate(text, pos);
  if (!date) return std::nullopt;
  Timestamp result{*date, {}};
  if (pos == text.size()) return result;
  if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
  ++pos;
  const auto time = ParseTime(text, pos);
  if (!time || pos != text.size()) return std::nullopt;
  result.time = *time;
  return result;
}

// Reads a plain decimal (no exponent) into an integer with `scale` places, rounding half away from
// zero. With scale 2, "12.345" gathers 1234 and rounds to {1235, 2}, while "12.3" gathers 123 and
// is padded to {1230, 2}. No double is involved, so no digit is lost to binary rounding.
std::optional<Decimal> ParseDecimal(std::string_view text, int scale) {
  bool negative = false;
  size_t pos = 0;
  // The sign is kept apart until the end, so that rounding up the magnitude moves negative numbers
  // away from zero too: "-0.5" at scale 0 gives -1.
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  std::int64_t value = 0;
  int fraction_digits = 0;
  bool any_digit = false;
  bool round_up = false;
  bool in_fraction = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '.' && !in_fraction) {
      in_fraction = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any_digit = true;
    if (in_fraction && fraction_digits >= scale) {
      // The first digit beyond the scale decides the rounding; the rest are only checked.
      if (fraction_digits == scale) round_up = c >= '5';
      ++fraction_digits;
      continue;
    }
    if (in_fraction) ++fraction_digits;
    // Tested before multiplying, because signed overflow is undefined. Taking 9 off the limit
    // leaves room for whichever digit follows, and the increment for round_up still fits as well.
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Refuses "", "-" and ".", while ".5" and "5." are accepted.
  if (!any_digit) return std::nullopt;
  for (; fraction_digits < scale; ++fraction_digits) {
    if (value > std::numeric_limits<std::int64_t>::max() / 10) return std::nullopt;
    value *= 10;
  }
  // Set only when digits beyond the scale were read, in which case the loop above has padded
  // nothing.
  if (round_up) ++value;
  return Decimal{negative ? -value : value, scale};
}

// Reads the whole text as an integer within the range of T. std::from_chars does not accept a plus
// sign, so it is taken off first.
template <typename T>
std::optional<T> ParseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // std::from_chars stops without an error at the first character it cannot use, so the end must
  // be compared too: "12.0" would otherwise read as 12.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

// The widths are those ParseDate reads, so a date with a year from 0 to 9999 survives the trip to
// text and back.
std::string FormatDate(const Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", date.year, date.month, date.day);
  return buffer;
}

// The fraction counts ten-thousandths, so it needs its leading zeros: 5 prints as ".0005", which
// ParseTime reads back as 5.
std::string FormatTime(const Time& time) {
  char buffer[32];
  if (time.fraction == 0) {
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", time.hour, time.minute, time.second);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u.%04u", time.hour, time.minute, time.second, time.fraction);
  }
  return buffer;
}

std::string FormatTimestamp(const Timestamp& timestamp) {
  return FormatDate(timestamp.date) + " " + FormatTime(timestamp.time);
}

std::string FormatDecimal(const Decimal& decimal) {
  const bool negative = decimal.unscaled < 0;
  // Through unsigned so that the most negative value has a magnitude too.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(decimal.unscaled) + 1 : static_cast<std::uint64_t>(decimal.unscaled);
  std::string digits = std::to_string(magnitude);
  const size_t scale = decimal.scale > 0 ? static_cast<size_t>(decimal.scale) : 0;
  // Pads to one digit more than the scale, so that a digit stands before the point: {-5, 2} goes
  // from "5" to "005" and comes out as "-0.05".
  if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
  std::string text;
  text.reserve(digits.size() + 2);
  if (negative) text.push_back('-');
  text.append(digits, 0, digits.size() - scale);
  if (scale > 0) {
    text.push_back('.');
    text.append(digits, digits.size() - scale, scale);
  }
  return text;
}

// Names the kind and, except for null and blobs, shows the value, with long text cut at 60 bytes.
// AsString can be used here because it never calls Fail itself.
void Value::Fail(const char* target) const {
  // Indexed by data_.index(), so the names must follow the order of the alternatives in Data, as
  // Kind does.
  static constexpr const char* kKindNames[] = {"null",  "boolean", "smallint", "integer", "bigint",
                                               "float", "numeric", "string",   "memo",    "blob",
                                               "date",  "time",    "timestamp"};
  std::string shown;
  if (const std::string* text = Text(); text != nullptr && GetKind() != Kind::kBlob) {
    shown = " '" + (text->size() > 60 ? text->substr(0, 60) + "..." : *text) + "'";
  } else if (GetKind() != Kind::kBlob && !IsNull()) {
    shown = " '" + AsString() + "'";
  }
  throw DatabaseError(ErrorKind::kConversion,
                      std::string("cannot convert ") + kKindNames[data_.index()] + shown + " to " + target);
}

// The text or bytes of a string, memo or blob, and nullptr for the other kinds. The pointer leads
// into this value and holds only while the value is neither changed nor destroyed.
const std::string* Value::Text() const {
  if (const auto* text = std::get_if<std::string>(&data_)) return text;
  if (const auto* memo = std::get_if<MemoText>(&data_)) return &memo->text;
  if (const auto* blob = std::get_if<BlobBytes>(&data_)) return &blob->bytes;
  return nullptr;
}

// Counts the length of the text, not the capacity its string has reserved, so the result is an
// estimate of the memory used.
std::size_t Value::Bytes() const {
  const std::string* text = Text();
  return sizeof(Value) + (text != nullptr ? text->size() : 0);
}

// Integers are true when not zero. Text must match one of the listed words, in any case; other
// text, the empty one included, raises instead of reading as false. Floats, numerics, blobs and
// dates raise too.
bool Value::AsBoolean() const {
  switch (GetKind()) {
    case Kind::kNull:
      return false;
    case Kind::kBoolean:
      return std::get<bool>(data_);
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kLargeInt:
      return AsLargeInt() != 0;
    case Kind::kString:
    case Kind::kMemo: {
      const std::string_view text = Trim(*Text());
      for (const char* yes : {"true", "t", "1", "s", "y"}) {
        if (text::EqualsIgnoreCase(text, yes)) return true;
      }
      for (const char* no : {"false", "f", "0", "n"}) {
        if (text::EqualsIgnoreCase(text, no)) return false;
      }
      break;
    }
    default:
      break;
  }
  Fail("boolean");
}

// Reads at full width and then checks the range, so 40000 raises instead of wrapping to a negative
// number.
std::int16_t Value::AsSmallInt() const {
  const std::int64_t value = AsLargeInt();
  if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
    Fail("smallint");
  }
  return static_cast<std::int16_t>(value);
}

std::int32_t Value::AsInteger() const {
  const std::int64_t value = AsLargeInt();
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    Fail("integer");
  }
  return static_cast<std::int32_t>(value);
}

// Converts exactly or raises: the float 2.0 gives 2, but 2.5 is refused, and so is the text "2.0".
std::int64_t Value::AsLargeInt() const {
  switch (GetKind()) {
    case Kind::kNull:
      return 0;
    case Kind::kBoolean:
      return std::get<bool>(data_) ? 1 : 0;
    case Kind::kSmallInt:
      return std::get<std::int16_t>(data_);
    case Kind::kInteger:
      return std::get<std::int32_t>(data_);
    case Kind::kLargeInt:
      return std::get<std::int64_t>(data_);
    case Kind::kFloat: {
      // NaN fails the trunc comparison, as it equals nothing, and an infinity fails the range
      // check; casting either would be undefined.
      const double value = std::get<double>(data_);
      // 2^63 is exactly representable; anything at or above it does not fit.
      if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        return static_cast<std::int64_t>(value);
      }
      break;
    }
    case Kind::kNumeric: {
      const Decimal& decimal = std::get<Decimal>(data_);
      if (decimal.scale <= 0) return decimal.unscaled;
      // {1200, 2} gives 12, while {1250, 2} leaves a remainder of 50 and raises. The scale is
      // compared first because it indexes the table.
      if (decimal.scale <= kMaxScale && decimal.unscaled % kPowersOfTen[decimal.scale] == 0) {
        return decimal.unscaled / kPowersOfTen[decimal.scale];
      }
      break;
    }
    case Kind::kString:
    case Kind::kMemo:
      if (const auto value = ParseInteger<std::int64_t>(Trim(*Text()))) return *value;
      break;
    default:
      break;
  }
  Fail("integer");
}

// The result may be only the nearest double: 0.1 has no exact one, nor do many integers beyond
// 2^53.
double Value::AsFloat() const {
  switch (GetKind()) {
    case Kind::kNull:
      return 0;
    case Kind::kFloat:
      return std::get<double>(data_);
    case Kind::kNumeric: {
      const Decimal& decimal = std::get<Decimal>(data_);
      return static_cast<double>(decimal.unscaled) / std::pow(10.0, decimal.scale);
    }
    case Kind::kBoolean:
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kLargeInt:
      return static_cast<double>(AsLargeInt());
    case Kind::kString:
    case Kind::kMemo: {
      const std::string_view text = Trim(*Text());
      double value = 0;
      // std::from_chars ignores the locale, so the decimal point is '.' whatever the process has
      // set.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
      break;
    }
    default:
      break;
  }
  Fail("float");
}

// A break out of the switch leads to Fail, so a value too large for the requested scale raises.
Decimal Value::AsNumeric(int scale) const {
  if (scale < 0 || scale > kMaxScale) Fail("numeric");
  switch (GetKind()) {
    case Kind::kNull:
      return Decimal{0, scale};
    case Kind::kNumeric: {
      const Decimal& decimal = std::get<Decimal>(data_);
      if (decimal.scale == scale) return decimal;
      if (decimal.scale < scale) {
        // A larger scale multiplies: {1234, 2} at scale 4 becomes {123400, 4}. The limit is
        // divided by the factor first, since the product itself could overflow.
        const std::int64_t factor = kPowersOfTen[scale - decimal.scale];
        if (std::abs(decimal.unscaled) > std::numeric_limits<std::int64_t>::max() / factor) break;
        return Decimal{decimal.unscaled * factor, scale};
      }
      if (decimal.scale - scale > kMaxScale) return Decimal{0, scale};
      const std::int64_t divisor = kPowersOfTen[decimal.scale - scale];
      std::int64_t quotient = decimal.unscaled / divisor;
      const std::int64_t remainder = decimal.unscaled % divisor;
      // Division truncates towards zero, so half a unit or more in the remainder adds one away
      // from it. The sign comes from the unscaled value because the quotient may be 0: {-7, 1} at
      // scale 0 has quotient 0 and remainder -7, and gives -1.
      if (std::abs(remainder) * 2 >= divisor) quotient += decimal.unscaled < 0 ? -1 : 1;
      return Decimal{quotient, scale};
    }
    case Kind::kFloat: {
      const double scaled = std::round(std::get<double>(data_) * std::pow(10.0, scale));
      // Written as a negated range so that NaN, for which both comparisons are false, raises too.
      if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) break;
      return Decimal{static_cast<std::int64_t>(scaled), scale};
    }
    case Kind::kBoolean:
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kLargeInt:
      // Handled as a numeric of scale 0, so 7 at scale 2 gives {700, 2}. If that does not fit, the
      // error names numeric as the source kind.
      return Value::Numeric(Decimal{AsLargeInt(), 0}).AsNumeric(scale);
    case Kind::kString:
    case Kind::kMemo:
      if (const auto decimal = ParseDecimal(Trim(*Text()), scale)) return *decimal;
      break;
    default:
      break;
  }
  Fail("numeric");
}

std::string Value::AsString() const {
  switch (GetKind()) {
    case Kind::kNull:
      return {};
    case Kind::kBoolean:
      return std::get<bool>(data_) ? "true" : "false";
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kLargeInt:
      return std::to_string(AsLargeInt());
    case Kind::kFloat: {
      char buffer[32];
      // Without a precision, std::to_chars writes the shortest text that reads back as the same
      // double, and the buffer has room for the longest of these.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(data_));
      return std::string(buffer, result.ptr);
    }
    case Kind::kNumeric:
      return FormatDecimal(std::get<Decimal>(data_));
    case Kind::kString:
    case Kind::kMemo:
    case Kind::kBlob:
      return *Text();
    case Kind::kDate:
      return FormatDate(std::get<Date>(data_));
    case Kind::kTime:
      return FormatTime(std::get<Time>(data_));
    case Kind::kTimestamp:
      return FormatTimestamp(std::get<Timestamp>(data_));
  }
  return {};
}

// Text may carry a time, which is dropped but must still be valid: "2024-02-29 10:05" gives the
// date, "2024-02-29 25:00" raises. Null gives the default date, 0001-01-01.
Date Value::AsDate() const {
  switch (GetKind()) {
    case Kind::kNull:
      return Date{};
    case Kind::kDate:
      return std::get<Date>(data_);
    case Kind::kTimestamp:
      return std::get<Timestamp>(data_).date;
    case Kind::kString:
    case Kind::kMemo:
      if (const auto timestamp = ParseTimestamp(Trim(*Text()))) return timestamp->date;
      break;
    default:
      break;
  }
  Fail("date");
}

Time Value::AsTime() const {
  switch (GetKind()) {
    case Kind::kNull:
      return Time{};
    case Kind::kTime:
      return std::get<Time>(data_);
    case Kind::kTimestamp:
      return std::get<Timestamp>(data_).time;
    case Kind::kString:
    case Kind::kMemo: {
      const std::string_view text = Trim(*Text());
      size_t pos = 0;
      // ParseTime stops where the time ends, so the position check refuses trailing text. Text
      // that starts with a date is refused as well, although a timestamp value yields its time.
      if (const auto time = ParseTime(text, pos); time && pos == text.size()) return *time;
      break;
    }
    default:
      break;
  }
  Fail("time");
}

// A date becomes midnight of that day. A time raises, as it has no date to go with.
Timestamp Value::AsTimestamp() const {
  switch (GetKind()) {
    case Kind::kNull:
      return Timestamp{};
    case Kind::kDate:
      return Timestamp{std::get<Date>(data_), {}};
    case Kind::kTimestamp:
      return std::get<Timestamp>(data_);
    case Kind::kString:
    case Kind::kMemo:
      if (const auto timestamp = ParseTimestamp(Trim(*Text()))) return *timestamp;
      break;
    default:
      break;
  }
  Fail("timestamp");
}

}  // namespace db
