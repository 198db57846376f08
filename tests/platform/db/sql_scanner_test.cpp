#include "platform/db/sql_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace db {
namespace {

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
        PositionalCase{"select 'open :x", "select 'open :x", {}}));

struct MacroCase {
  std::string sql;
  std::string expected;
};

class ExpandMacrosTest : public ::testing::TestWithParam<MacroCase> {};

TEST_P(ExpandMacrosTest, PutsRawTextInPlaceOfMacros) {
  const std::string result = ExpandMacros(GetParam().sql, [](std::string_view name) -> std::string_view {
    if (NamesEqual(name, "diasemana")) return "segunda_age";
    if (NamesEqual(name, "filters")) return "where a = :a";
    return "";
  });
  EXPECT_EQ(result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandMacrosTest,
    ::testing::Values(MacroCase{"where !diasemana = true", "where segunda_age = true"},
                      MacroCase{"where !DiaSemana = true and x != 1", "where segunda_age = true and x != 1"},
                      MacroCase{"select * from t !filters", "select * from t where a = :a"},
                      MacroCase{"select * from &filters", "select * from where a = :a"},
                      MacroCase{"select '!diasemana' from t -- !filters", "select '!diasemana' from t -- !filters"},
                      MacroCase{"select 1 from t !missing", "select 1 from t "}));

TEST(FindReferencesTest, ReportsMarkerNameAndPlace) {
  const auto references = FindReferences("select !m from t where a = :p", ":!&");
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0].marker, '!');
  EXPECT_EQ(references[0].name, "m");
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

INSTANTIATE_TEST_SUITE_P(Cases, StartsWithSelectTest,
                         ::testing::Values(SelectCase{"select 1 from rdb$database", true},
                                           SelectCase{"  \n SELECT 1", true},
                                           SelectCase{"-- note\n/* x */ select 1", true},
                                           SelectCase{"with x as (select 1 a from rdb$database) select a from x", true},
                                           SelectCase{"(select 1 from rdb$database)", true},
                                           SelectCase{"insert into t values (1)", false},
                                           SelectCase{"update t set a = (select 1 from rdb$database)", false},
                                           SelectCase{"selection", false}, SelectCase{"", false}));

}  // namespace
}  // namespace db
