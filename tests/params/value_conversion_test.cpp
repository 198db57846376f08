/*
 * Runs tables of texts through ParseInteger and ParseFloat. A row marked ok compares the number;
 * the others must throw, with a message that quotes the text as it was given. Integer rows carry
 * their own bounds, so one parser is checked against both 16-bit and 64-bit ranges.
 */
#include "params/value_conversion.h"

#include <gtest/gtest.h>

#include <limits>

namespace params {
namespace {

constexpr std::int64_t kMin16 = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kMax16 = std::numeric_limits<std::int16_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

TEST(ValueConversionTest, Integers) {
  struct Case {
    const char* text;
    std::int64_t min, max;
    std::int64_t expected;  // used when ok
    bool ok;
  };
  // The bounds belong to the valid range: 32767 and -32768 pass, -32769 fails. 9223372036854775808
  // is one above the 64-bit maximum and must be refused rather than wrap.
  const Case cases[] = {
      {"7", kMin16, kMax16, 7, true},
      {" -12 ", kMin16, kMax16, -12, true},
      {"+5", kMin16, kMax16, 5, true},
      {"32767", kMin16, kMax16, 32767, true},
      {"-32768", kMin16, kMax16, -32768, true},
      {"9223372036854775807", kMin64, kMax64, kMax64, true},
      {"70000", kMin16, kMax16, 0, false},
      {"-32769", kMin16, kMax16, 0, false},
      {"9223372036854775808", kMin64, kMax64, 0, false},
      {"7.5", kMin16, kMax16, 0, false},
      {"", kMin16, kMax16, 0, false},
      {"+", kMin16, kMax16, 0, false},
      {"+-1", kMin16, kMax16, 0, false},
      {"1e3", kMin16, kMax16, 0, false},
      {"0x10", kMin16, kMax16, 0, false},
      {"1 2", kMin16, kMax16, 0, false},
      {"1;drop table t", kMin64, kMax64, 0, false},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_EQ(ParseInteger(c.text, c.min, c.max), c.expected) << c.text;
      continue;
    }
    try {
      ParseInteger(c.text, c.min, c.max);
      ADD_FAILURE() << c.text;
    } catch (const status::Error& e) {  // its text is written for the client and reaches the answer
      EXPECT_EQ(e.what(), "'" + std::string(c.text) + "' is not a valid integer value");
    }
  }
}

TEST(ValueConversionTest, Floats) {
  struct Case {
    const char* text;
    double expected;
    bool ok;
  };
  // Point and comma both serve as decimal separator, but one per number: 1.234,5 is refused
  // instead of being read with a thousands separator. 1e3 is valid here though not as an integer,
  // and 1e999 exceeds the range of double.
  const Case cases[] = {
      {"1.5", 1.5, true},  {"1,5", 1.5, true},    {"-2", -2, true},      {" 3,25 ", 3.25, true}, {"1e3", 1000, true},
      {"+0,5", 0.5, true}, {"1.234,5", 0, false}, {"1,234,5", 0, false}, {"abc", 0, false},      {"", 0, false},
      {"inf", 0, false},   {"nan", 0, false},     {"1e999", 0, false},   {"1.5x", 0, false},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_DOUBLE_EQ(ParseFloat(c.text), c.expected) << c.text;
      continue;
    }
    try {
      ParseFloat(c.text);
      ADD_FAILURE() << c.text;
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(c.text) + "' is not a valid floating point value");
    }
  }
}

}  // namespace
}  // namespace params
