// Letter case of UTF-8 text for people: ASCII and the accented Latin-1 letters of Portuguese.
#include "params/text.h"

#include <gtest/gtest.h>

namespace params {
namespace {

TEST(TextTest, LetterCaseCoversAsciiAndLatin1) {
  const struct {
    const char* lower;
    const char* upper;
  } cases[] = {
      {"agendamento_log", "AGENDAMENTO_LOG"},
      {"situação às férias", "SITUAÇÃO ÀS FÉRIAS"},
      {"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperCase(c.lower), c.upper) << c.lower;
    EXPECT_EQ(LowerCase(c.upper), c.lower) << c.upper;
  }
  // Signs and letters without a counterpart there stay as they are.
  EXPECT_EQ(UpperCase("×÷ßÿ€1"), "×÷ßÿ€1");
  EXPECT_EQ(LowerCase("×÷ßÿ€1"), "×÷ßÿ€1");
}

}  // namespace
}  // namespace params
