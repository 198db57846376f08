#include "platform/settings/parsed.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace settings {
namespace {

TEST(Parsed, KeepsTheValueThatWasRead) {
  const auto parsed = Parsed<int>::Of([] { return 7; });
  EXPECT_EQ(parsed.Error(), nullptr);
  EXPECT_EQ(parsed.Get(), 7);
}

TEST(Parsed, AGivenValueIsValid) {
  const Parsed<std::string> parsed(std::string("valor"));
  EXPECT_EQ(parsed.Error(), nullptr);
  EXPECT_EQ(parsed.Get(), "valor");
}

// The failure reaches the step that uses the value with the reading's own message, every time it is asked for.
TEST(Parsed, RaisesTheReadingsMessageWhereTheValueIsUsed) {
  const auto parsed = Parsed<std::string>::Of([]() -> std::string { throw std::invalid_argument("QV_X: bad entry"); });
  ASSERT_NE(parsed.Error(), nullptr);
  EXPECT_EQ(*parsed.Error(), "QV_X: bad entry");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      parsed.Get();
      FAIL() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "QV_X: bad entry");
    }
  }
}

}  // namespace
}  // namespace settings
