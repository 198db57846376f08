/*
 * Tables of inputs and expected results for the helpers of namespace text: trimming, comparing and
 * changing case, erasing and replacing parts, trailing slashes, and checking, repairing, cutting
 * and counting UTF-8. Most helpers work on bytes and leave those outside ASCII alone, so many rows
 * hold accented letters or bytes at the edge of a range. The UTF-8 checks run as a parameterized
 * test, the others as loops that print the input when a row fails.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace text {
namespace {

TEST(TextTest, TrimTakesEveryByteUpToTheSpaceFromBothEnds) {
  // Some literals are split after an escape such as "\x7f" because a following 'a' is a hex digit
  // and would be read as part of it. Texts that hold a NUL need an explicit length, or they would
  // end there.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\v\f\x01x\x1f", "x"},
      {std::string("\0a\0", 3), "a"},
      {"\x7f"
       "a\x7f",
       "\x7f"
       "a\x7f"},  // DEL is no blank
      {"\xC2\xA0"
       "a",
       "\xC2\xA0"
       "a"},  // nor is a no-break space
      {"\tação\r\n", "ação"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(Trim(in), out) << in;
    // A text is blank exactly when trimming leaves nothing, the empty text included.
    EXPECT_EQ(IsBlank(in), out.empty()) << in;
  }
  EXPECT_TRUE(IsBlankChar(' '));
  EXPECT_TRUE(IsBlankChar('\0'));
  // '!' is 0x21, the first byte after the space, so it marks the upper end of the blank range.
  EXPECT_FALSE(IsBlankChar('!'));
  // Where char is signed, 0xC3 is negative; a plain comparison with ' ' would then take the first
  // byte of "ã" for a blank.
  EXPECT_FALSE(IsBlankChar('\xC3'));
}

TEST(TextTest, AsciiCaseLeavesOtherBytesAlone) {
  const struct {
    const char* text;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"gen_Agendamento$1", "gen_agendamento$1", "GEN_AGENDAMENTO$1"},
      {"Situação ÀS", "situação Às", "SITUAçãO ÀS"},
      {"[\\]^_`{|}~@", "[\\]^_`{|}~@", "[\\]^_`{|}~@"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLower(c.text), c.lower) << c.text;
    EXPECT_EQ(ToUpper(c.text), c.upper) << c.text;
  }
}

TEST(TextTest, ComparisonsIgnoreOnlyAsciiCase) {
  const struct {
    std::string_view text;
    std::string_view other;
    bool equal;
    bool starts_with;
    bool contains;
  } cases[] = {
      {"Content-Type", "content-type", true, true, true},
      {"application/JSON; charset=UTF-8", "application/json", false, true, true},
      {"Bearer abc", "bearer", false, true, true},
      {"token bEARER", "bearer", false, false, true},
      {"DTA_INC_USU", "dta_inc_", false, true, true},
      {"dt", "dta", false, false, false},
      {"ÇÃO", "ção", false, false, false},
      {"[", "{", false, false, false},
      {"abc", "", false, true, true},
      {"", "", true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoreCase(c.text, c.other), c.equal) << c.text << " / " << c.other;
    // Asked both ways round, since equality must not depend on which text comes first.
    EXPECT_EQ(EqualsIgnoreCase(c.other, c.text), c.equal) << c.other << " / " << c.text;
    EXPECT_EQ(StartsWithIgnoreCase(c.text, c.other), c.starts_with) << c.text << " / " << c.other;
    EXPECT_EQ(ContainsIgnoreCase(c.text, c.other), c.contains) << c.text << " / " << c.other;
  }
}

TEST(TextTest, LessIgnoreCaseOrdersNamesWithoutRegardToCase) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool less;
  } cases[] = {
      {"Agendamento", "AGENDAMENTO", false},
      {"AGENDAMENTO", "agendamento", false},
      {"a", "B", true},
      {"B", "a", false},
      {"fluxo", "FLUXO_2", true},
      {"z", "\xC3\xA9", true},
      {"", "a", true},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LessIgnoreCase(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(TextTest, EraseAllIgnoreCaseKeepsTheRestAsWritten) {
  const struct {
    const char* text;
    const char* part;
    const char* result;
  } cases[] = {
      {"Qry.Nome desc", "qry.", "Nome desc"},
      {"qry.a;QRY.b desc;c", "Qry.", "a;b desc;c"},
      {"aaa", "aa", "a"},
      {"abc", "", "abc"},
      {"abc", "x", "abc"},
      {"", "a", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EraseAllIgnoreCase(c.text, c.part), c.result) << c.text << " - " << c.part;
}

TEST(TextTest, Latin1LetterCaseCoversAsciiAndLatin1) {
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
    EXPECT_EQ(ToUpperLatin1(c.lower), c.upper) << c.lower;
    EXPECT_EQ(ToLowerLatin1(c.upper), c.lower) << c.upper;
  }
  // Signs and letters without a counterpart there stay as they are.
  EXPECT_EQ(ToUpperLatin1("×÷ßÿ€1"), "×÷ßÿ€1");
  EXPECT_EQ(ToLowerLatin1("×÷ßÿ€1"), "×÷ßÿ€1");
}

TEST(TextTest, ReplaceAllNeverScansTheReplacementAgain) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  } cases[] = {
      {"a = ? or b = ?", "?", ":p", "a = :p or b = :p"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"http://pub/api/x?u=http://pub/api/", "http://pub/api/", "http://int/", "http://int/x?u=http://int/"},
      {"abc", "", "x", "abc"},
      {"abc", "abcd", "x", "abc"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.result) << c.text;
}

TEST(TextTest, TrailingSlashIsAddedOrTakenOnce) {
  const struct {
    const char* path;
    const char* with;
    const char* without;
  } cases[] = {
      {"", "/", ""},
      {"/", "/", ""},
      {"/opt/app", "/opt/app/", "/opt/app"},
      {"http://h/api/", "http://h/api/", "http://h/api"},
      {"a//", "a//", "a/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithTrailingSlash(c.path), c.with) << c.path;
    EXPECT_EQ(WithoutTrailingSlash(c.path), c.without) << c.path;
  }
}

struct Utf8Case {
  const char* name;
  std::string in;
  bool valid;
  std::string repaired;
  // Left unset in rows where the two repairs agree; the test then falls back to `repaired`.
  std::optional<std::string> without_nul = std::nullopt;  // RepairUtf8WithoutNul's, when it is not `repaired`
  friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ValidTextIsKeptAndTheRestReplaced) {
  EXPECT_EQ(IsValidUtf8(GetParam().in), GetParam().valid);
  EXPECT_EQ(RepairUtf8(GetParam().in), GetParam().repaired);
  // A repair must leave nothing to repair, whatever the input was.
  EXPECT_TRUE(IsValidUtf8(RepairUtf8(GetParam().in)));
  const std::string without_nul = RepairUtf8WithoutNul(GetParam().in);
  EXPECT_EQ(without_nul, GetParam().without_nul.value_or(GetParam().repaired));
  EXPECT_TRUE(IsValidUtf8(without_nul));
  EXPECT_EQ(without_nul.find('\0'), std::string::npos);
}

// The three UTF-8 bytes of U+FFFD, the character that stands in for what cannot be read.
const std::string kFffd = "\xEF\xBF\xBD";

// Each bad byte gets its own replacement: the cut "\xE2\x82" gives two, while in "\xC3(" the "("
// is kept. "Boundaries" holds U+D7FF and U+E000, on both sides of the surrogates, and U+10FFFF,
// the last code point. NUL is valid UTF-8, so RepairUtf8 keeps it and the other repair replaces
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8,
    testing::Values(
        Utf8Case{"Empty", "", true, ""}, Utf8Case{"Ascii", "ID: 1\r\n", true, "ID: 1\r\n"},
        Utf8Case{"ValidMultibyte", "ação € 𝄞", true, "ação € 𝄞"},
        Utf8Case{"Boundaries", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", true,
                 "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
        Utf8Case{"ReplacementCharacter", kFffd, true, kFffd},
        Utf8Case{"Latin1Byte", "a\xE7\xE3o", false, "a" + kFffd + kFffd + "o"},
        Utf8Case{"LoneContinuation", "\x80x", false, kFffd + "x"},
        Utf8Case{"Overlong", "\xC0\xAF", false, kFffd + kFffd},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", false, kFffd + kFffd + kFffd},
        Utf8Case{"Surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd},
        Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
        Utf8Case{"NoLeadByte", "\xF5\xFF", false, kFffd + kFffd},
        Utf8Case{"ContinuationMissing", "\xC3(", false, kFffd + "("},
        Utf8Case{"TruncatedAtEnd", "x\xE2\x82", false, "x" + kFffd + kFffd},
        Utf8Case{"NulKeptOrReplaced", std::string("a\0b", 3), true, std::string("a\0b", 3), "a" + kFffd + "b"},
        Utf8Case{"NulsBesideBadBytes", std::string("\0ok\0\xFF\0", 6), false,
                 std::string("\0ok\0", 4) + kFffd + std::string(1, '\0'), kFffd + "ok" + kFffd + kFffd + kFffd}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextTest, PartialCharacterAtTheEndIsLeftOut) {
  // Only a character begun but not finished at the end is dropped. In "\xC3\xA7\xA7" the first two
  // bytes are a whole "ç", so the extra byte belongs to nothing and stays.
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xE2\x82", "ok "},            // the first two bytes of "€"
      {"ok \xE2", "ok "},                //
      {"x\xF0\x9D\x84", "x"},            // three of the four of "𝄞"
      {"ok €", "ok €"},                  // complete
      {"ação", "ação"},                  //
      {"x\x80", "x\x80"},                // a stray continuation is no cut character: repairing it is another step
      {"\xC3\xA7\xA7", "\xC3\xA7\xA7"},  //
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(WithoutPartialCharacter(in), out) << in;
}

TEST(TextTest, CharacterCountSkipsContinuationBytes) {
  // "€𝄞" has 3 + 4 bytes, of which two are no continuation bytes, hence 2; "ação" has 6 bytes and
  // 4 characters.
  const std::pair<std::string, size_t> cases[] = {{"", 0}, {"abc", 3}, {"ação", 4}, {"€𝄞", 2}, {" é ", 3}};
  for (const auto& [in, count] : cases)
    EXPECT_EQ(CharacterCount(in), count) << in;
}

}  // namespace
}  // namespace text
