/*
 * Checks how a setup file becomes text values. The tests write raw bytes to a temporary
 * setup.json, parse it with ReadSetupFile and fetch one member with SetupText, which also receives
 * the path so that its errors can name the file. DecodeText, which turns the supported encodings
 * into UTF-8, is also tested directly on short byte strings. The failure cases compare the
 * exception's message.
 */
#include "ops/setup_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace ops {
namespace {
namespace fs = std::filesystem;

class SetupFileTest : public ::testing::Test {
 protected:
  // Replaces the file's whole content and returns its path. Binary mode keeps the bytes as given,
  // and the unnamed stream closes at the end of its statement, so the file is complete before it
  // is read.
  fs::path Write(const std::string& bytes) {
    const fs::path file = folder_ / "setup.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
  }

  support::TempFolder folder_;
};

// The name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores.
struct EncodingCase {
  const char* name;
  std::string bytes;
  friend void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }
};

// {"bancoAgendamento":"Conceição"} in each encoding the platform's tools write.
const EncodingCase kEncodings[] = {
    {"utf8", "{\"bancoAgendamento\":\"Concei\xC3\xA7\xC3\xA3o\"}"},
    {"utf8_bom", "\xEF\xBB\xBF{\"bancoAgendamento\":\"Concei\xC3\xA7\xC3\xA3o\"}"},
    {"windows1252", "{\"bancoAgendamento\":\"Concei\xE7\xE3o\"}"},
    {"utf16le_bom",
     [] {
       // Starts with the little-endian byte order mark, then writes the low byte of each unit
       // first: ç, U+00E7, becomes E7 00.
       std::string out = "\xFF\xFE";
       for (char16_t c : std::u16string(u"{\"bancoAgendamento\":\"Conceição\"}")) {
         out += static_cast<char>(c & 0xFF);
         out += static_cast<char>(c >> 8);
       }
       return out;
     }()},
    {"utf16be_bom",
     [] {
       // The same text with the big-endian mark and the high byte first, so ç becomes 00 E7.
       std::string out = "\xFE\xFF";
       for (char16_t c : std::u16string(u"{\"bancoAgendamento\":\"Conceição\"}")) {
         out += static_cast<char>(c >> 8);
         out += static_cast<char>(c & 0xFF);
       }
       return out;
     }()},
};

class SetupFileEncodingTest : public SetupFileTest, public ::testing::WithParamInterface<EncodingCase> {};

// All encodings must yield the same UTF-8 bytes, and a byte order mark must not disturb the
// parsing.
TEST_P(SetupFileEncodingTest, DecodesToUtf8) {
  const fs::path file = Write(GetParam().bytes);
  EXPECT_EQ(SetupText(ReadSetupFile(file), "bancoAgendamento", file), "Concei\xC3\xA7\xC3\xA3o");
}

INSTANTIATE_TEST_SUITE_P(Encodings, SetupFileEncodingTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeTextTest, Windows1252SpecialRangeAndSurrogatePairs) {
  EXPECT_EQ(DecodeText("\x80 \x93x\x94"), "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");      // euro sign, curly quotes
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  // After the mark come the units D83D and DE00, which together form one code point.
  EXPECT_EQ(DecodeText(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80");  // U+1F600
  // Overlong and surrogate encodings are not valid UTF-8, so they read as single Windows-1252 bytes.
  EXPECT_EQ(DecodeText("\xC0\xAF"), "\xC3\x80\xC2\xAF");
  // After a UTF-8 mark the text stays UTF-8: a stray byte becomes U+FFFD instead of passing through.
  EXPECT_EQ(DecodeText("\xEF\xBB\xBF{\"\xFDurl\"}"), "{\"\xEF\xBF\xBDurl\"}");
}

TEST_F(SetupFileTest, MissingFileNamesThePath) {
  const fs::path file = folder_ / "files/setup.json";
  try {
    ReadSetupFile(file);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), file.string() + " not found");
  }
}

// The first top-level member wins over a later one of the same name, and the equally named member
// inside "x" does not count.
TEST_F(SetupFileTest, FirstOfTwoEqualMembersCounts) {
  const fs::path file = Write(R"({"portaAgendamento":"3050","x":{"portaAgendamento":"1"},"portaAgendamento":"9"})");
  EXPECT_EQ(SetupText(ReadSetupFile(file), "portaAgendamento", file), "3050");
}

// A value as written in JSON, quotes included, and the text SetupText should return for it.
struct TextCase {
  const char* json_value;
  const char* text;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.json_value; }
};

class SetupTextTest : public SetupFileTest, public ::testing::WithParamInterface<TextCase> {};

// The value is pasted unquoted into the document, so 3050 arrives as a number and "3050" as a
// string; both must give the same text.
TEST_P(SetupTextTest, TextFormOfScalars) {
  const fs::path file = Write(std::string("{\"portaAgendamento\":") + GetParam().json_value + "}");
  EXPECT_EQ(SetupText(ReadSetupFile(file), "portaAgendamento", file), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Scalars, SetupTextTest,
                         ::testing::Values(TextCase{"3050", "3050"}, TextCase{"\"3050\"", "3050"}, TextCase{"\"\"", ""},
                                           TextCase{"true", "true"}, TextCase{"-1", "-1"}));

// Content that must fail, with the part of the message that tells the problem.
struct BadCase {
  const char* content;
  const char* message_part;
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.message_part; }
};

class SetupFileBadTest : public SetupFileTest, public ::testing::WithParamInterface<BadCase> {};

// The error may come from either call: content that is not an object is refused on reading, a
// missing or non-scalar member when its text is asked for. In both cases the message has to name
// the file.
TEST_P(SetupFileBadTest, ErrorNamesFileAndProblem) {
  const fs::path file = Write(GetParam().content);
  try {
    SetupText(ReadSetupFile(file), "portaAgendamento", file);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
  }
}

// Truncated and empty content give the same message as an array. A null member counts as present
// but has no text form, so its message differs from that of an absent one.
INSTANTIATE_TEST_SUITE_P(Problems, SetupFileBadTest,
                         ::testing::Values(BadCase{"[1, 2]", "is not a JSON object"},
                                           BadCase{"{\"portaAgendamento\": ", "is not a JSON object"},
                                           BadCase{"", "is not a JSON object"},
                                           BadCase{"{\"servidorAgendamento\": \"\"}", "no member \"portaAgendamento\""},
                                           BadCase{"{\"portaAgendamento\": null}", "is not a text"},
                                           BadCase{"{\"portaAgendamento\": [3050]}", "is not a text"}));

}  // namespace
}  // namespace ops
