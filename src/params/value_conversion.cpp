#include "params/value_conversion.h"

#include <charconv>
#include <cmath>
#include <string>

#include "framework/response/blank.h"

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
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
}

}  // namespace

std::int64_t ParseInteger(std::string_view text, std::int64_t min, std::int64_t max) {
  std::string_view digits = framework::Trim(text);
  SkipPlus(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < min || value > max)
    throw ConversionError(Quoted(text) + " is not a valid integer value");
  return value;
}

double ParseFloat(std::string_view text) {
  std::string number(framework::Trim(text));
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
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    throw ConversionError(Quoted(text) + " is not a valid floating point value");
  return value;
}

}  // namespace params
