/*
 * Checks how a Value made as one type reads as another. The static factories build the value and
 * the As methods convert it, so a test needs neither a connection nor shared state. The cases
 * cover the text form of typed values, the way back from text, rounding to a requested scale, and
 * conversions that must be refused. A refusal is a DatabaseError of kind kConversion, not a
 * default value; null is different and reads as empty values.
 */
#include "platform/db/value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/db/database_error.h"

namespace db {
namespace {

TEST(ValueTest, NullReadsAsEmptyValues) {
  const Value null;
  // A null reads the same as a real "", 0 or false, so code that must tell them apart has to ask
  // IsNull first.
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.AsString(), "");
  EXPECT_EQ(null.AsLargeInt(), 0);
  EXPECT_FALSE(null.AsBoolean());
}

struct TextCase {
  Value value;
  std::string text;
};

class AsStringTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AsStringTest, GivesTheTextForm) {
  EXPECT_EQ(GetParam().value.AsString(), GetParam().text);
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
// would show as a wrong last digit. A numeric is an unscaled integer and a scale: {1234, 2} is
// 12.34, and {-5, 2} needs both its sign and a padding zero to become -0.05. The fourth field of a
// time counts ten-thousandths of a second and is left out of the text when zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsStringTest,
    ::testing::Values(TextCase{Value::Boolean(true), "true"}, TextCase{Value::SmallInt(-7), "-7"},
                      TextCase{Value::LargeInt(9007199254740993), "9007199254740993"},
                      TextCase{Value::Float(0.5), "0.5"}, TextCase{Value::Numeric({1234, 2}), "12.34"},
                      TextCase{Value::Numeric({-5, 2}), "-0.05"}, TextCase{Value::Numeric({42, 0}), "42"},
                      TextCase{Value::FromDate({2024, 2, 29}), "2024-02-29"},
                      TextCase{Value::FromTime({10, 5, 0, 0}), "10:05:00"},
                      TextCase{Value::FromTime({23, 59, 58, 1234}), "23:59:58.1234"},
                      TextCase{Value::FromTimestamp({{2024, 12, 31}, {8, 0, 1, 0}}), "2024-12-31 08:00:01"},
                      TextCase{Value::Memo("texto longo"), "texto longo"}));

TEST(ValueTest, ParsesTextAsTypedValues) {
  EXPECT_EQ(Value::String("2024-02-29").AsDate(), (Date{2024, 2, 29}));
  EXPECT_EQ(Value::String("10:05").AsTime(), (Time{10, 5, 0, 0}));
  // ".25" is a fraction, not a count: 0.25 s is 2500 ten-thousandths.
  EXPECT_EQ(Value::String("10:05:07.25").AsTime(), (Time{10, 5, 7, 2500}));
  EXPECT_EQ(Value::String("2024-02-29T13:14:15.5").AsTimestamp(), (Timestamp{{2024, 2, 29}, {13, 14, 15, 5000}}));
  // A date without a time reads as midnight of that day.
  EXPECT_EQ(Value::String("2024-02-29").AsTimestamp(), (Timestamp{{2024, 2, 29}, {}}));
  EXPECT_EQ(Value::String(" 42 ").AsInteger(), 42);
  // The lowest 64-bit value has no positive counterpart, so a parser that reads the digits first
  // and negates afterwards would overflow here.
  EXPECT_EQ(Value::String("-9223372036854775808").AsLargeInt(), INT64_MIN);
  EXPECT_TRUE(Value::String("True").AsBoolean());
  EXPECT_FALSE(Value::String("0").AsBoolean());
  EXPECT_DOUBLE_EQ(Value::String("1234.5").AsFloat(), 1234.5);
  EXPECT_EQ(Value::FromTimestamp({{2024, 1, 2}, {3, 4, 5, 0}}).AsDate(), (Date{2024, 1, 2}));
}

TEST(ValueTest, RoundsNumericsHalfAwayFromZero) {
  // The tie moves away from zero on both sides: 1234.5 becomes 1235 and, on the next line, -1234.5
  // becomes -1235.
  EXPECT_EQ(Value::String("12.345").AsNumeric(2), (Decimal{1235, 2}));
  EXPECT_EQ(Value::String("-12.345").AsNumeric(2), (Decimal{-1235, 2}));
  EXPECT_EQ(Value::String("12.3449").AsNumeric(2), (Decimal{1234, 2}));
  EXPECT_EQ(Value::String("7").AsNumeric(2), (Decimal{700, 2}));
  // 0.125 is exact in binary, so this is a true tie: 12.5 hundredths become 13, where rounding
  // half to even would give 12.
  EXPECT_EQ(Value::Float(0.125).AsNumeric(2), (Decimal{13, 2}));
  // Going to a smaller scale rounds: 12.345 is 123.45 tenths, so 123. A larger scale pads with
  // zeros, as 3 at scale 4 gives 30000.
  EXPECT_EQ(Value::Numeric({12345, 3}).AsNumeric(1), (Decimal{123, 1}));
  EXPECT_EQ(Value::Integer(3).AsNumeric(4), (Decimal{30000, 4}));
  // 5.00 has a scale but no fraction, so it reads as a whole number; the failure cases below show
  // that 1.5 does not.
  EXPECT_EQ(Value::Numeric({500, 2}).AsLargeInt(), 5);
}

// convert is a stored call, so the conversion runs inside the test's try block and not while the
// table is built. name becomes part of the test's name and must therefore be unique and made of
// letters, digits or underscores.
struct FailureCase {
  std::string name;
  std::function<void()> convert;
};

class ConversionFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConversionFailureTest, RaisesAConversionError) {
  try {
    GetParam().convert();
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kConversion);
    // The error arises in the conversion itself, so no engine code goes with it.
    EXPECT_EQ(error.EngineCode(), 0);
  }
}

// "42\n" is refused although " 42 " is accepted: surrounding blanks are allowed, a line break is
// not. 70000 exceeds the 16-bit maximum of 32767, 2023 has no 29 February, and the twenty nines
// exceed the 64-bit maximum of about 9.2 * 10^18 even at scale 0.
INSTANTIATE_TEST_SUITE_P(Cases, ConversionFailureTest,
                         ::testing::Values(FailureCase{"TextToInteger", [] { Value::String("abc").AsInteger(); }},
                                           FailureCase{"LineBreak", [] { Value::String("42\n").AsInteger(); }},
                                           FailureCase{"IntegerOverflow", [] { Value::LargeInt(70000).AsSmallInt(); }},
                                           FailureCase{"FractionToInteger", [] { Value::Float(1.5).AsLargeInt(); }},
                                           FailureCase{"NoSuchDay", [] { Value::String("2023-02-29").AsDate(); }},
                                           FailureCase{"DayFirstDate", [] { Value::String("29/02/2024").AsDate(); }},
                                           FailureCase{"NoSuchHour", [] { Value::String("24:00").AsTime(); }},
                                           FailureCase{"DateAsTime",
                                                       [] {
                                                         // A date carries no time of day, so this is refused
                                                         // and not read as midnight, unlike a date text read
                                                         // as a timestamp.
                                                         Value::FromDate({2024, 1, 1}).AsTime();
                                                       }},
                                           FailureCase{"TextToBoolean", [] { Value::String("talvez").AsBoolean(); }},
                                           FailureCase{"NumericOverflow",
                                                       [] { Value::String("99999999999999999999").AsNumeric(0); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace db
