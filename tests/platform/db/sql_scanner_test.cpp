/*
 * Pins down how SQL text is scanned: which colons, question marks, exclamation marks and
 * ampersands are real references, and which are plain characters inside literals, quoted names or
 * comments. The table-driven suites pair a text with the exact result expected. ToPositional turns
 * named parameters into question marks, ToNumbered turns question marks into $1, $2 and so on, and
 * ExpandMacros puts text in place of macros. FindReferences reports the places themselves, and the
 * remaining functions look for words. The calls work on strings alone, so no connection is needed.
 */
#include "platform/db/sql_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace db {
namespace {

// expected_names has one entry for each parameter replaced, in order of appearance and in the
// spelling of the text.
struct PositionalCase {
  std::string sql;
  std::string expected_text;
  std::vector<std::string> expected_names;
};

class ToPositionalTest : public ::testing::TestWithParam<PositionalCase> {};

TEST_P(ToPositionalTest, ReplacesOnlyRealParameters) {
  const PositionalSql result = ToPositional(GetParam().sql);
  EXPECT_EQ(result.text, GetParam().expected_text);
  EXPECT_EQ(result.names, GetParam().expected_names);
}

// Repeated names are not merged at this level: ":v" and ":V" give two entries. A doubled quote, as
// in 'it''s :y', does not end the literal, and a literal that is never closed reaches to the end
// of the text. A double colon is a cast, so a::int has no parameter while :b::text has one, b. A
// question mark already in the text passes through without adding a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToPositionalTest,
    ::testing::Values(
        PositionalCase{
            "select * from t where a = :A and b = :b_2", "select * from t where a = ? and b = ?", {"A", "b_2"}},
        PositionalCase{"where a = :v or b = :V", "where a = ? or b = ?", {"v", "V"}},
        PositionalCase{
            "select ':x', 'it''s :y' from t where c = :z", "select ':x', 'it''s :y' from t where c = ?", {"z"}},
        PositionalCase{"select \"A:B\", \":q\" from t", "select \"A:B\", \":q\" from t", {}},
        PositionalCase{
            "select a -- :commented\nfrom t where b = :b", "select a -- :commented\nfrom t where b = ?", {"b"}},
        PositionalCase{
            "select /* :x\n :y */ a from t where :c = 1", "select /* :x\n :y */ a from t where ? = 1", {"c"}},
        PositionalCase{"where a != :a and b <> 1", "where a != ? and b <> 1", {"a"}},
        PositionalCase{"where t = '10:05' and x = ?", "where t = '10:05' and x = ?", {}},
        PositionalCase{"where a = :a)", "where a = ?)", {"a"}},
        PositionalCase{"values (:x,:y)", "values (?,?)", {"x", "y"}},
        PositionalCase{"select 'open :x", "select 'open :x", {}},
        PositionalCase{"select a::int, :b::text from t", "select a::int, ?::text from t", {"b"}}));

struct NumberedCase {
  std::string sql;
  std::string expected_text;
  size_t expected_count;
};

class ToNumberedTest : public ::testing::TestWithParam<NumberedCase> {};

TEST_P(ToNumberedTest, NumbersOnlyRealPlaceholders) {
  const NumberedSql result = ToNumbered(GetParam().sql);
  EXPECT_EQ(result.text, GetParam().expected_text);
  EXPECT_EQ(result.count, GetParam().expected_count);
}

// Numbers start at 1 and are used up by real placeholders alone: with '?' and "a?" earlier in the
// text, the one after c = is still $1. count therefore equals the highest number given.
INSTANTIATE_TEST_SUITE_P(Cases, ToNumberedTest,
                         ::testing::Values(NumberedCase{"select 1", "select 1", 0},
                                           NumberedCase{"where a = ? and b = ?", "where a = $1 and b = $2", 2},
                                           NumberedCase{"values (?,?,?)", "values ($1,$2,$3)", 3},
                                           NumberedCase{"select '?', \"a?\" from t where c = ?",
                                                        "select '?', \"a?\" from t where c = $1", 1},
                                           NumberedCase{"select 'it''s ?' -- why?\nfrom t /* ? */ where x = ?",
                                                        "select 'it''s ?' -- why?\nfrom t /* ? */ where x = $1", 1},
                                           NumberedCase{"select 'open ?", "select 'open ?", 0}));

struct WordCase {
  std::string sql;
  bool found;
};

class ContainsWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(ContainsWordTest, FindsWholeWordsOutsideQuotesAndComments) {
  // The words are passed in lower case and must match text in either case; finding one of them is
  // enough.
  EXPECT_EQ(ContainsWord(GetParam().sql, {"update", "share"}), GetParam().found);
}

// Letters and underscores continue a word, so updated, shares and a_update do not match, while a
// parenthesis ends one, so "(update" does. The word need not come first: an update inside a with
// clause counts.
INSTANTIATE_TEST_SUITE_P(Cases, ContainsWordTest,
                         ::testing::Values(WordCase{"select * from t for update", true},
                                           WordCase{"select * from t FOR SHARE", true},
                                           WordCase{"select updated, shares from t", false},
                                           WordCase{"select 'update' from t -- for update", false},
                                           WordCase{"select \"update\" from t /* share */", false},
                                           WordCase{"with x as (update t set a = 1 returning a) select a from x", true},
                                           WordCase{"select a_update from t", false}));

struct MacroCase {
  std::string sql;
  std::string expected;
};

class ExpandMacrosTest : public ::testing::TestWithParam<MacroCase> {};

TEST_P(ExpandMacrosTest, PutsRawTextInPlaceOfMacros) {
  // The callback receives the name without its marker. It returns views of string literals, which
  // live as long as the program, so the views stay valid after it returns.
  const std::string result = ExpandMacros(GetParam().sql, [](std::string_view name) -> std::string_view {
    if (NamesEqual(name, "diasemana")) return "segunda_age";
    if (NamesEqual(name, "filters")) return "where a = :a";
    return "";
  });
  EXPECT_EQ(result, GetParam().expected);
}

// The value goes in unquoted and unchanged, so ":a" is left for a later parameter pass. "!=" is no
// macro, as no name follows the mark, and & works like !. A macro whose value is empty disappears
// but leaves the blank before it, hence "from t " with its trailing space.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandMacrosTest,
    ::testing::Values(MacroCase{"where !diasemana = true", "where segunda_age = true"},
                      MacroCase{"where !DiaSemana = true and x != 1", "where segunda_age = true and x != 1"},
                      MacroCase{"select * from t !filters", "select * from t where a = :a"},
                      MacroCase{"select * from &filters", "select * from where a = :a"},
                      MacroCase{"select '!diasemana' from t -- !filters", "select '!diasemana' from t -- !filters"},
                      MacroCase{"select 1 from t !missing", "select 1 from t "}));

TEST(FindReferencesTest, ReportsMarkerNameAndPlace) {
  // The second argument lists the marker characters to look for, so one pass reports both kinds in
  // text order.
  const auto references = FindReferences("select !m from t where a = :p", ":!&");
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0].marker, '!');
  EXPECT_EQ(references[0].name, "m");
  // "select " takes offsets 0 to 6, so the marker sits at 7. end is one past the last character of
  // the name, so end - begin is 2 and includes the marker.
  EXPECT_EQ(references[0].begin, 7u);
  EXPECT_EQ(references[0].end, 9u);
  EXPECT_EQ(references[1].marker, ':');
  EXPECT_EQ(references[1].name, "p");
}

struct SelectCase {
  std::string sql;
  bool select;
};

class StartsWithSelectTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(StartsWithSelectTest, LooksAtTheFirstWord) {
  EXPECT_EQ(StartsWithSelect(GetParam().sql), GetParam().select);
}

// A statement opening with "with" or a parenthesis counts as a select here. The match is on the
// whole first word, so "selection" fails, and a select nested in an update does not count. Empty
// text gives false.
INSTANTIATE_TEST_SUITE_P(Cases, StartsWithSelectTest,
                         ::testing::Values(SelectCase{"select 1 from rdb$database", true},
                                           SelectCase{"  \n SELECT 1", true},
                                           SelectCase{"-- note\n/* x */ select 1", true},
                                           SelectCase{"with x as (select 1 a from rdb$database) select a from x", true},
                                           SelectCase{"(select 1 from rdb$database)", true},
                                           SelectCase{"insert into t values (1)", false},
                                           SelectCase{"update t set a = (select 1 from rdb$database)", false},
                                           SelectCase{"selection", false}, SelectCase{"", false}));

TEST(FirstWordTest, SkipsBlanksCommentsAndParentheses) {
  // The word comes back in the spelling of the text, so a caller comparing it has to allow for
  // case.
  EXPECT_EQ(FirstWord(" -- x\n/* y */ (Insert into t"), "Insert");
  // A text that opens with a literal has no first word; the answer is empty, not an error.
  EXPECT_EQ(FirstWord("'text'"), "");
}

}  // namespace
}  // namespace db
