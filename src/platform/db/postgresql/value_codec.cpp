/*
 * Converts values to the text or bytes libpq sends as parameters, and the server's text back to
 * values, both chosen by type OID. Encoding checks integer ranges and conversions before a command
 * is sent. Decoding wraps the text in a string Value and mostly lets that class's own conversions
 * parse it, with helpers here for time zone offsets, hex bytes and blank padding.
 */
#include "platform/db/postgresql/value_codec.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/db/database_error.h"

namespace db::postgresql {
namespace {

// Both bounds are inclusive: for int2, 32767 passes and 32768 raises kConversion.
std::int64_t InRange(const Value& value, std::int64_t low, std::int64_t high) {
  const std::int64_t number = value.AsLargeInt();
  if (number < low || number > high) {
    throw DatabaseError(ErrorKind::kConversion, "value " + value.AsString() + " is out of range");
  }
  return number;
}

template <typename T>
std::string Limited(const Value& value) {
  return std::to_string(InRange(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

std::string FloatText(double value) {
  char buffer[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, 0.1
  // as "0.1", and never depends on the locale. No double needs more than 24 characters this way,
  // so the buffer is large enough.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Decimal places of a number as the server writes it ("12.340" has 3).
int DecimalPlaces(std::string_view text) {
  const size_t point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// timestamptz comes with its offset from UTC ("2024-02-29 10:05:00+00"): the wall time of the session's time zone
// is what is kept, as TIMESTAMP columns hold.
std::string_view WithoutOffset(std::string_view text) {
  constexpr size_t kTimeStart = 11;  // past "YYYY-MM-DD "
  // The search starts past the date because its hyphens would match as a minus sign. In
  // "2024-02-29 10:05:00+00" the plus is found at 19, leaving "2024-02-29 10:05:00". A text
  // shorter than 11 characters, such as "infinity", finds nothing and is returned whole.
  const size_t offset = text.find_first_of("+-", kTimeStart);
  return offset == std::string_view::npos ? text : text.substr(0, offset);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea in the server's hex form: "\x" and two digits per byte.
std::string Bytes(std::string_view text) {
  // The even length also guarantees that text[i + 1] exists in the loop below.
  if (!text.starts_with("\\x") || text.size() % 2 != 0) {
    throw DatabaseError(ErrorKind::kConversion, "a bytea value is not in hex form");
  }
  std::string bytes;
  bytes.reserve(text.size() / 2 - 1);
  for (size_t i = 2; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) throw DatabaseError(ErrorKind::kConversion, "a bytea value is not in hex form");
    // "\x4142" becomes two bytes: 4 * 16 + 1 = 65, then 4 * 16 + 2 = 66. A bare "\x" gives an
    // empty string.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

}  // namespace

EncodedParameter EncodeParameter(const Value& value, unsigned type_oid) {
  // A null is sent as an absent value whatever the type, so no conversion below meets one.
  if (value.IsNull()) return {};
  switch (type_oid) {
    case oid::kInt2:
      return {Limited<std::int16_t>(value)};
    case oid::kInt4:
      return {Limited<std::int32_t>(value)};
    case oid::kInt8:
      return {std::to_string(value.AsLargeInt())};
    case oid::kNumeric:
      // The number is checked here; its text keeps every digit it was given.
      value.AsFloat();
      return {value.GetKind() == Value::Kind::kBoolean ? std::to_string(value.AsLargeInt()) : value.AsString()};
    case oid::kFloat4:
    case oid::kFloat8:
      return {FloatText(value.AsFloat())};
    case oid::kBool:
      return {value.AsBoolean() ? "t" : "f"};
    case oid::kDate:
      return {FormatDate(value.AsDate())};
    case oid::kTime:
      return {FormatTime(value.AsTime())};
    case oid::kTimestamp:
    case oid::kTimestamptz:
      return {FormatTimestamp(value.AsTimestamp())};
    case oid::kBytea:
      // Marked binary, the bytes travel as they are, without hex or escaping.
      return {value.AsString(), true};
    default:
      return {value.AsString()};
  }
}

// The text cannot express null, so the caller has to tell a null column apart before calling.
Value DecodeColumn(std::string_view text, const ColumnType& type) {
  const Value raw = Value::String(std::string(text));
  switch (type.oid) {
    case oid::kInt2:
      return Value::SmallInt(raw.AsSmallInt());
    case oid::kInt4:
      return Value::Integer(raw.AsInteger());
    case oid::kInt8:
      return Value::LargeInt(raw.AsLargeInt());
    case oid::kNumeric:
      if (TypeOf(type) == FieldType::kLargeint) return Value::LargeInt(raw.AsLargeInt());
      // Without a modifier the scale comes from the text itself, so "12.340" keeps 3 places;
      // numeric(10,2) uses its declared 2.
      return Value::Numeric(raw.AsNumeric(type.modifier < 0 ? DecimalPlaces(text) : ScaleOf(type)));
    case oid::kFloat4:
    case oid::kFloat8:
      return Value::Float(raw.AsFloat());
    case oid::kBool:
      return Value::Boolean(text == "t");
    case oid::kDate:
      return Value::FromDate(raw.AsDate());
    case oid::kTime:
      return Value::FromTime(raw.AsTime());
    case oid::kTimestamp:
      return Value::FromTimestamp(raw.AsTimestamp());
    case oid::kTimestamptz:
      return Value::FromTimestamp(Value::String(std::string(WithoutOffset(text))).AsTimestamp());
    case oid::kBpchar: {
      // Fixed-length text comes padded with blanks; the padding is not part of the value.
      std::string padded(text);
      // For "ab  " the last non-blank is at 1, so erasing starts at 2. Text of blanks only finds
      // npos, which wraps to 0 when 1 is added, and the result is empty.
      padded.erase(padded.find_last_not_of(' ') + 1);
      return Value::String(std::move(padded));
    }
    case oid::kText:
      return Value::Memo(std::string(text));
    case oid::kBytea:
      return Value::Blob(Bytes(text));
    default:
      return raw;
  }
}

}  // namespace db::postgresql
