/*
 * Checks Base64 in both directions, first on strings in memory and then through IOUtils on files.
 * Encoding breaks its text into lines of 76 characters, while decoding accepts other line breaks,
 * blanks and missing padding but refuses malformed text.
 */
#include "ops/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ops/io_utils.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

// Gives a repeatable byte pattern, starting 11, 48, 85. As 37 is odd, all 256 values occur before
// it repeats.
std::string Bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes.push_back(static_cast<char>(i * 37 + 11));
  return bytes;
}

TEST(Base64, KnownVectors) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL in the last case; a plain C string would end before it.
  const std::pair<std::string_view, std::string_view> cases[] = {{""sv, ""sv},
                                                                 {"f"sv, "Zg=="sv},
                                                                 {"fo"sv, "Zm8="sv},
                                                                 {"foo"sv, "Zm9v"sv},
                                                                 {"foob"sv, "Zm9vYg=="sv},
                                                                 {"fooba"sv, "Zm9vYmE="sv},
                                                                 {"foobar"sv, "Zm9vYmFy"sv},
                                                                 {"\xFF\xFE\x00"sv, "//4A"sv}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(EncodeBase64Mime(plain), encoded);
    EXPECT_EQ(DecodeBase64(encoded), plain);
  }
}

TEST(Base64, MimeLinesOf76Characters) {
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> lines;
  };
  // 57 bytes are 19 groups of three, hence 76 characters. One byte more starts a second line of 4,
  // padding included, and 100 bytes leave 43, which take 60 characters.
  const Case cases[] = {{57, {76}}, {58, {76, 4}}, {100, {76, 60}}, {114, {76, 76}}, {115, {76, 76, 4}}};
  for (const auto& c : cases) {
    const std::string encoded = EncodeBase64Mime(Bytes(c.bytes));
    std::vector<std::size_t> lines;
    // A break after the last line would add a line of length 0, so the cases of 57 and 114 bytes
    // also prove that there is none.
    for (std::size_t start = 0;;) {
      const std::size_t end = encoded.find("\r\n", start);
      lines.push_back((end == std::string::npos ? encoded.size() : end) - start);
      if (end == std::string::npos) break;
      start = end + 2;
    }
    EXPECT_EQ(lines, c.lines) << c.bytes << " bytes";
    EXPECT_EQ(DecodeBase64(encoded), Bytes(c.bytes));
  }
}

TEST(Base64, DecodeIgnoresLineBreaksAndMissingPadding) {
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy\n"), "foobar");
  EXPECT_EQ(DecodeBase64(" Zm9v Yg "), "foob");
  EXPECT_EQ(DecodeBase64("Zm9vYmE"), "fooba");
}

TEST(Base64, DecodeRefusesMalformedText) {
  // In turn: a character outside the alphabet, data after padding, a single left-over character
  // (six bits can't make a byte) and text that isn't ASCII.
  for (const char* text : {"Zm9v!", "Zg==Zg==", "Zm9vY", "é"}) {
    EXPECT_THROW(DecodeBase64(text), std::invalid_argument) << text;
  }
}

TEST(IOUtilsBase64, FileOf100BytesAndBack) {
  support::TempFolder folder;
  const std::string original = folder / "original.bin";
  support::WriteFile(original, Bytes(100));
  const std::string text = IOUtils::EncodeFile(original);
  ASSERT_EQ(text.size(), 76u + 2u + 60u);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  const std::string restored = folder / "restored.bin";
  support::WriteFile(restored, "older and longer content that must be replaced entirely by the decoded bytes");
  EXPECT_EQ(IOUtils::DecodeFile(text, restored), restored);
  EXPECT_EQ(support::ReadFile(restored), Bytes(100));
}

TEST(IOUtilsBase64, MissingFileThrows) {
  support::TempFolder folder;
  EXPECT_THROW(IOUtils::EncodeFile(folder / "missing.bin"), std::runtime_error);
  // A missing target folder is an error; DecodeFile doesn't create it.
  EXPECT_THROW(IOUtils::DecodeFile("Zm9v", folder / "no/such/folder/out.bin"), std::runtime_error);
}

}  // namespace
}  // namespace ops
