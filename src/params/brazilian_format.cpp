/*
 * Turns database values into Brazilian text in two steps: a number is first written plainly, with
 * a point before the decimals, and Localize then swaps the separators. FormatNumber rounds to a
 * fixed number of places, while ValueText keeps the digits a value has. Dates and times are put
 * together from zero-padded parts. Nothing is kept between calls.
 */
#include "params/brazilian_format.h"

#include <cmath>
#include <cstdio>

namespace params {
namespace {

// Doubles up to this magnitude are rounded exactly through a decimal; larger ones go through printf.
constexpr double kExactLimit = 1e15;

// "-1234.50" -> "-1.234,50" (grouped) or "-1234,50".
std::string Localize(const std::string& plain, bool grouped) {
  const size_t sign = !plain.empty() && plain[0] == '-' ? 1 : 0;
  const size_t dot = plain.find('.');
  const size_t int_end = dot == std::string::npos ? plain.size() : dot;
  std::string text = plain.substr(0, sign);
  // The count of digits still to come decides where a separator goes: in "-1234.50" three are left
  // after the "1", which gives "-1.234,50", and none after the "4".
  for (size_t i = sign; i < int_end; ++i) {
    text.push_back(plain[i]);
    const size_t left = int_end - i - 1;
    if (grouped && left > 0 && left % 3 == 0) text.push_back('.');
  }
  if (dot != std::string::npos) text += ',' + plain.substr(dot + 1);
  return text;
}

std::string PlainNumber(const db::Value& value, int decimals) {
  // The comparison is negated so that NaN, which compares false with everything, goes to printf
  // along with infinities and large values.
  if (value.GetKind() == db::Value::Kind::kFloat && !(std::fabs(value.AsFloat()) < kExactLimit)) {
    // The largest double has 309 digits before the point, so sign, point and up to 88 decimals
    // fit.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value.AsFloat());
    return buffer;
  }
  return db::FormatDecimal(value.AsNumeric(decimals));
}

std::string TwoDigits(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02u", value);
  return buffer;
}

}  // namespace

std::string FormatNumber(const db::Value& value, int decimals, bool grouped) {
  std::string text = Localize(PlainNumber(value, decimals), grouped);
  // A value that rounds to zero is shown without a sign.
  if (text.find_first_not_of("-0.,") == std::string::npos && !text.empty() && text[0] == '-') text.erase(0, 1);
  return text;
}

std::string FormatBrazilianDate(const db::Date& date) {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", date.year);
  return TwoDigits(date.day) + '/' + TwoDigits(date.month) + '/' + year;
}

std::string FormatBrazilianTime(const db::Time& time) {
  return TwoDigits(time.hour) + ':' + TwoDigits(time.minute) + ':' + TwoDigits(time.second);
}

std::string FormatBrazilianDateTime(const db::Timestamp& moment) {
  return FormatBrazilianDate(moment.date) + ' ' + FormatBrazilianTime(moment.time);
}

std::string ValueText(const db::Value& value) {
  using Kind = db::Value::Kind;
  switch (value.GetKind()) {
    case Kind::kBoolean:
      return value.AsBoolean() ? "True" : "False";
    case Kind::kFloat: {
      char buffer[64];
      // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads "0,3". From 1e15 on the text
      // has an exponent.
      std::snprintf(buffer, sizeof buffer, "%.15g", value.AsFloat());
      return Localize(buffer, false);
    }
    case Kind::kNumeric: {
      std::string plain = value.AsString();
      // Without this test "100" would lose its zeros. With a point, "12.50" becomes "12.5", and
      // "12.00" becomes "12." and then "12".
      if (plain.find('.') != std::string::npos) {
        plain.erase(plain.find_last_not_of('0') + 1);
        if (plain.back() == '.') plain.pop_back();
      }
      return Localize(plain, false);
    }
    case Kind::kDate:
      return FormatBrazilianDate(value.AsDate());
    case Kind::kTime:
      return FormatBrazilianTime(value.AsTime());
    case Kind::kTimestamp:
      return FormatBrazilianDateTime(value.AsTimestamp());
    default:
      return value.AsString();
  }
}

}  // namespace params
