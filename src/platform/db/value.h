// A database value: what a field of the current row holds and what a parameter is bound with. Conversions between
// kinds follow what a client expects of a typed column (an integer column read as text, a date parameter given as
// "2024-02-29"); a conversion that cannot be made raises DatabaseError of kind kConversion.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace db {

struct Date {
  int year = 1;
  unsigned month = 1;
  unsigned day = 1;
  friend auto operator<=>(const Date&, const Date&) = default;
};

struct Time {
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned fraction = 0;  // ten-thousandths of a second, the engine's precision
  friend auto operator<=>(const Time&, const Time&) = default;
};

struct Timestamp {
  Date date;
  Time time;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// An exact decimal number: unscaled / 10^scale, so 12.34 is {1234, 2}.
struct Decimal {
  std::int64_t unscaled = 0;
  int scale = 0;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

class Value {
 public:
  enum class Kind {
    kNull,
    kBoolean,
    kSmallInt,
    kInteger,
    kLargeInt,
    kFloat,
    kNumeric,
    kString,
    kMemo,
    kBlob,
    kDate,
    kTime,
    kTimestamp
  };

  Value() = default;  // null
  static Value Null() { return Value(); }
  static Value Boolean(bool value) { return Value(value); }
  static Value SmallInt(std::int16_t value) { return Value(value); }
  static Value Integer(std::int32_t value) { return Value(value); }
  static Value LargeInt(std::int64_t value) { return Value(value); }
  static Value Float(double value) { return Value(value); }
  static Value Numeric(Decimal value) { return Value(value); }
  static Value String(std::string value) { return Value(std::move(value)); }
  // Text held in a text blob: the same text, kept apart so that it is written as a blob.
  static Value Memo(std::string text) { return Value(MemoText{std::move(text)}); }
  static Value Blob(std::string bytes) { return Value(BlobBytes{std::move(bytes)}); }
  static Value FromDate(Date value) { return Value(value); }
  static Value FromTime(Time value) { return Value(value); }
  static Value FromTimestamp(Timestamp value) { return Value(value); }

  Kind GetKind() const { return static_cast<Kind>(data_.index()); }
  bool IsNull() const { return GetKind() == Kind::kNull; }

  // Null reads as false, 0, "" and so on, as a typed column's accessors do; use IsNull to tell them apart.
  bool AsBoolean() const;
  std::int16_t AsSmallInt() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  // The value rounded (half away from zero) to `scale` decimal places.
  Decimal AsNumeric(int scale) const;
  std::string AsString() const;
  Date AsDate() const;
  Time AsTime() const;
  Timestamp AsTimestamp() const;

  // The bytes the value holds, its text or bytes included: what a batch of rows read at once is measured by.
  std::size_t Bytes() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  struct MemoText {
    std::string text;
    friend bool operator==(const MemoText&, const MemoText&) = default;
  };
  struct BlobBytes {
    std::string bytes;
    friend bool operator==(const BlobBytes&, const BlobBytes&) = default;
  };
  using Data = std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::int64_t, double, Decimal,
                            std::string, MemoText, BlobBytes, Date, Time, Timestamp>;

  template <typename T>
  explicit Value(T value) : data_(std::move(value)) {}

  [[noreturn]] void Fail(const char* target) const;
  const std::string* Text() const;

  Data data_;
};

// About how many bytes of rows one round of reading from a cursor holds (it holds one row at least, however long):
// what a list of long texts costs per request, whatever its page size.
inline constexpr std::size_t kBatchBytes = 1024 * 1024;

// Text forms used by AsString: "2024-02-29", "10:05:00" (".1234" when there is a fraction),
// "2024-02-29 10:05:00".
std::string FormatDate(const Date& date);
std::string FormatTime(const Time& time);
std::string FormatTimestamp(const Timestamp& timestamp);
std::string FormatDecimal(const Decimal& decimal);

}  // namespace db
