// What a query makes of its text before anything reaches the engine: parameters, macros and the fetch window.
#include <gtest/gtest.h>

#include "platform/db/database_error.h"
#include "platform/db/query.h"

namespace db {
namespace {

TEST(QueryTextTest, FindsParametersWithoutRegardToCaseAndBindsARepeatedOneOnce) {
  Query query;
  query.Sql().Add("select * from t");
  // :Valor and :VALOR are one parameter but still two placeholders in the processed text. ':nao'
  // lies inside a string literal, so it stays as it is and no lookup finds it.
  query.Sql().Add(" where a = :Valor or b = :VALOR or c = ':nao'");
  ASSERT_EQ(query.ParamCount(), 1u);
  // Compares addresses: lookup by name and by index must lead to the same object, so that a value
  // set through one is seen through the other.
  EXPECT_EQ(&query.ParamByName("valor"), &query.Params(0));
  // Lines are joined with a line break and keep their own leading blank, hence "t\n where".
  EXPECT_EQ(query.ProcessedSql(), "select * from t\n where a = ? or b = ? or c = ':nao'");
  EXPECT_EQ(query.FindParam("nao"), nullptr);
  EXPECT_THROW(query.ParamByName("nao"), DatabaseError);
}

TEST(QueryTextTest, AParameterKeepsItsValueWhileItsNameStaysInTheText) {
  Query query;
  query.Sql().Add("select * from t where a = :a");
  query.ParamByName("a").SetValue(Value::Integer(5));
  // Changing the text makes the query find its parameters again. Values are carried over by name:
  // a keeps 5, while the new b starts as null.
  query.Sql().Add(" and b = :b");
  EXPECT_EQ(query.ParamByName("A").GetValue(), Value::Integer(5));
  EXPECT_TRUE(query.ParamByName("b").GetValue().IsNull());
  // Once the text no longer names :a, the parameter is dropped, not merely left unused.
  query.Sql().Clear();
  query.Sql().Add("select * from t where b = :b");
  EXPECT_EQ(query.FindParam("a"), nullptr);
}

TEST(QueryTextTest, MacrosArePutInBeforeParametersAreRead) {
  Query query;
  query.Sql().Add("select * from agendamento age");
  query.Sql().Add(" where !diasemana = true !filters");
  ASSERT_EQ(query.MacroCount(), 2u);
  query.MacroByName("DiaSemana").SetValue("age.segunda_age");
  // The value itself holds a parameter. It can be found and becomes ? only if macros are expanded
  // first and the result is then searched for parameters.
  query.MacroByName("filters").SetValue("and age.id_age = :id_age_0");
  EXPECT_EQ(query.ProcessedSql(), "select * from agendamento age\n where age.segunda_age = true and age.id_age = ?");
  EXPECT_NE(query.FindParam("ID_AGE_0"), nullptr);
  // The two lookups differ on an unknown name: FindMacro answers null, MacroByName throws.
  // FindParam and ParamByName split the same way.
  EXPECT_EQ(query.FindMacro("sort"), nullptr);
  EXPECT_THROW(query.MacroByName("sort"), DatabaseError);
}

TEST(QueryTextTest, AMacroKeepsItsValueWhenLinesAreAdded) {
  Query query;
  query.Sql().Add("select * from t !filters");
  query.MacroByName("filters").SetValue("where a = 1");
  // The added line has the macros collected afresh, and the value set earlier must survive that.
  query.Sql().Add("order by a");
  EXPECT_EQ(query.MacroByName("filters").GetValue(), "where a = 1");
  EXPECT_EQ(query.ProcessedSql(), "select * from t where a = 1\norder by a");
}

// Queries of one text share what the text holds, never their macro values or parameters: each query reads the
// statement that its own macros make.
TEST(QueryTextTest, QueriesOfTheSameTextKeepTheirOwnMacrosAndParameters) {
  Query first;
  Query second;
  for (Query* query : {&first, &second})
    query->Sql().SetText("select * from t !filters");
  first.MacroByName("filters").SetValue("where a = :a");
  second.MacroByName("filters").SetValue("where b = :b and c = :c");
  first.ParamByName("a").SetValue(Value::Integer(1));
  EXPECT_EQ(first.ProcessedSql(), "select * from t where a = ?");
  EXPECT_EQ(second.ProcessedSql(), "select * from t where b = ? and c = ?");
  EXPECT_EQ(second.ParamCount(), 2u);
  EXPECT_EQ(second.FindParam("a"), nullptr);
  // Now both queries run the same final statement with a parameter of the same name. second must
  // still see a null a, not the 1 that was set in first.
  second.MacroByName("filters").SetValue("where a = :a");
  EXPECT_EQ(second.ProcessedSql(), "select * from t where a = ?");
  EXPECT_TRUE(second.ParamByName("a").GetValue().IsNull());
  EXPECT_EQ(first.ParamByName("a").GetValue(), Value::Integer(1));
  EXPECT_EQ(first.ProcessedSql(), "select * from t where a = ?");
}

// One window and the text it must produce. max_rows of -1 stands for no limit and skip_rows of 0
// for no offset.
struct WindowCase {
  std::int64_t max_rows;
  std::int64_t skip_rows;
  std::string sql;
  std::string expected;
};

class FetchWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(FetchWindowTest, BecomesTheEnginesRowLimitingClause) {
  Query query;
  query.Sql().SetText(GetParam().sql);
  query.Fetch().max_rows = GetParam().max_rows;
  query.Fetch().skip_rows = GetParam().skip_rows;
  EXPECT_EQ(query.ProcessedSql(), GetParam().expected);
}

// Without an offset the clause reads "fetch first"; after "offset 100 rows" it reads "fetch next".
// In the "-- last" case the closing semicolon is dropped and the clause starts a new line, since
// on the comment's line it would be part of the comment. An update keeps its text even with a
// window of 5 and 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchWindowTest,
    ::testing::Values(WindowCase{-1, 0, "select a from t order by a", "select a from t order by a"},
                      WindowCase{50, 0, "select a from t", "select a from t\nfetch first 50 rows only"},
                      WindowCase{50, 100, "select a from t order by a",
                                 "select a from t order by a\noffset 100 rows\nfetch next 50 rows only"},
                      WindowCase{-1, 10, "select a from t", "select a from t\noffset 10 rows"},
                      WindowCase{5, 0, "select a from t -- last\n;",
                                 "select a from t -- last\nfetch first 5 rows only"},
                      WindowCase{5, 5, "update t set a = 1", "update t set a = 1"}));

TEST(QueryTextTest, ChangingTheWindowChangesTheText) {
  Query query;
  query.Sql().Add("select a from t");
  query.Fetch().max_rows = 10;
  EXPECT_EQ(query.ProcessedSql(), "select a from t\nfetch first 10 rows only");
  // The window is changed through the reference that Fetch returns, after the text was already
  // produced once. ProcessedSql must notice this and not answer with the earlier clause.
  query.Fetch().max_rows = -1;
  EXPECT_EQ(query.ProcessedSql(), "select a from t");
}

TEST(QueryTextTest, RunningWithoutAConnectionIsAnError) {
  Query query;
  query.Sql().Add("select 1 from rdb$database");
  EXPECT_THROW(query.Open(), DatabaseError);
  EXPECT_THROW(query.ExecSQL(), DatabaseError);
  // Neither failed call may leave the query marked as active.
  EXPECT_FALSE(query.Active());
}

}  // namespace
}  // namespace db
