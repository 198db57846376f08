// The builder's text on queries without a connection: where the conditions and ordering terms go, and what is
// bound. Types come from the database only in the integration tests; here every value binds as a string.
#include "params/sql_handler.h"

#include <gtest/gtest.h>

#include "platform/status/status.h"

namespace params {
namespace {

using C = CondicaoFiltro;
using Lines = std::vector<std::string>;

// What one Apply call leaves behind. The macro members default to empty, so an expected row
// without macros lists its lines alone, and an absent macro looks the same as one without a value.
struct Written {
  Lines lines;
  std::string filters_macro = {};
  std::string sort_macro = {};
};

// Builds a fresh query per call, so no case sees another's text, and applies the filters before
// the ordering terms. The result is copied out because the query ends with the function.
Written Apply(const Lines& base, const std::vector<Filter>& filters, const std::vector<Ordenation>& ordenations) {
  db::Query query;
  for (const auto& line : base)
    query.Sql().Add(line);
  SQLHandler handler({}, &query);
  for (const auto& filter : filters)
    handler.AddFilter(filter);
  for (const auto& ordenation : ordenations)
    handler.AddOrdenation(ordenation);
  Written written{query.Sql().Lines(), {}, {}};
  if (const db::Macro* macro = query.FindMacro("filters")) written.filters_macro = macro->GetValue();
  if (const db::Macro* macro = query.FindMacro("sort")) written.sort_macro = macro->GetValue();
  return written;
}

// The macro name goes in without a colon and shows up in the statement as a bind name: id_age_0 is
// written as :id_age_0.
Filter Equal(std::string field, std::string macro, std::string value) {
  return {std::move(field), "", std::move(macro), "", C::IGUAL, {std::move(value)}};
}

// One handler serves all the calls because the number is kept in it. It rises with each name asked
// for, also for an empty field, so the four calls end in _0 to _3.
TEST(SQLHandlerTest, MacroNamesCountEveryCall) {
  SQLHandler handler;
  EXPECT_EQ(handler.GetMacroName("age.id_age"), "id_age_0");
  EXPECT_EQ(handler.GetMacroName("COMMAND"), "COMMAND_1");
  // The piece after the first dot is taken: a.b.c gives b, not c, while a name without a dot is
  // used whole.
  EXPECT_EQ(handler.GetMacroName("a.b.c"), "b_2");
  EXPECT_EQ(handler.GetMacroName(""), "_3");
  EXPECT_EQ(handler.GetSQLCommand("  "), "");
}

TEST(SQLHandlerTest, WhereAndPlacement) {
  const Filter first = Equal("age.id_age", "id_age_0", "1");
  const Filter second = Equal("age.ativo_age", "ativo_age_1", "S");
  struct Case {
    const char* name;
    Lines base;
    Written expected;
  };
  // The first condition opens the clause unless the statement has a where at its outer level;
  // later ones begin with " and". The two spaces after an opened where are part of the expected
  // text. With !filters in the base the lines stay untouched and both conditions are joined in the
  // macro's value.
  const Case cases[] = {
      {"no where: the first opens it",
       {"select * from agendamento age"},
       {{"select * from agendamento age", "where  age.id_age = :id_age_0", " and age.ativo_age = :ativo_age_1"}}},
      {"where of its own",
       {"select * from agendamento age", "where age.verbo_age = 1"},
       {{"select * from agendamento age", "where age.verbo_age = 1", " and age.id_age = :id_age_0",
         " and age.ativo_age = :ativo_age_1"}}},
      {"where only inside a sub-select",
       {"select age.*, (select count(*) from agendamento_hora where id_age_ora = age.id_age) n",
        "from agendamento age"},
       {{"select age.*, (select count(*) from agendamento_hora where id_age_ora = age.id_age) n",
         "from agendamento age", "where  age.id_age = :id_age_0", " and age.ativo_age = :ativo_age_1"}}},
      {"filters macro without where",
       {"select * from agendamento age", "!filters", "order by age.id_age"},
       {{"select * from agendamento age", "!filters", "order by age.id_age"},
        "where  age.id_age = :id_age_0 and age.ativo_age = :ativo_age_1"}},
      {"filters macro after a where",
       {"select * from agendamento age where age.verbo_age = 1 !filters"},
       {{"select * from agendamento age where age.verbo_age = 1 !filters"},
        " and age.id_age = :id_age_0 and age.ativo_age = :ativo_age_1"}},
  };
  for (const auto& c : cases) {
    const Written written = Apply(c.base, {first, second}, {});
    EXPECT_EQ(written.lines, c.expected.lines) << c.name;
    EXPECT_EQ(written.filters_macro, c.expected.filters_macro) << c.name;
  }
}

TEST(SQLHandlerTest, OrderingPlacement) {
  const std::vector<Ordenation> terms = {{"descricao_age", "descricao_age_0", "desc"}, {"id_age", "id_age_1", ""}};
  struct Case {
    const char* name;
    Lines base;
    Written expected;
  };
  // Without a macro the desc term takes two lines, its field and then its direction with the null
  // order; in the macro the same pieces form one string. The upper-case ORDER BY must be
  // recognised, or a second one would be opened after it.
  const Case cases[] = {
      {"no order by",
       {"select * from agendamento"},
       {{"select * from agendamento", "order by descricao_age", " desc nulls last", ", id_age nulls first"}}},
      {"order by of its own",
       {"select * from agendamento", "ORDER BY x"},
       {{"select * from agendamento", "ORDER BY x", ", descricao_age", " desc nulls last", ", id_age nulls first"}}},
      {"sort macro",
       {"select * from agendamento !sort"},
       {{"select * from agendamento !sort"}, "", "order by descricao_age desc nulls last, id_age nulls first"}},
  };
  for (const auto& c : cases) {
    const Written written = Apply(c.base, {}, terms);
    EXPECT_EQ(written.lines, c.expected.lines) << c.name;
    EXPECT_EQ(written.sort_macro, c.expected.sort_macro) << c.name;
  }
}

TEST(SQLHandlerTest, ValuesAreBoundNeverWritten) {
  db::Query query;
  query.Sql().Add("select * from agendamento age");
  SQLHandler handler({}, &query);
  const std::string hostile = "1' or '1'='1";
  handler.AddFilter(Equal("age.descricao_age", "descricao_age_0", hostile));
  // Each value of the list gets a parameter of its own, numbered by its position: id_age_1 with
  // two values gives id_age_1_0 and id_age_1_1. The statement text holds these names, not the
  // values.
  handler.AddFilter({"age.id_age", "", "id_age_1", "", C::SEQUENCIA, {"1", "2;drop table agendamento"}});
  EXPECT_EQ(query.Sql().Text(),
            "select * from agendamento age\nwhere  age.descricao_age = :descricao_age_0\n"
            " and age.id_age  in (:id_age_1_0, :id_age_1_1) ");
  EXPECT_EQ(query.ParamByName("descricao_age_0").GetValue(), db::Value::String(hostile));
  EXPECT_EQ(query.ParamByName("id_age_1_0").GetValue(), db::Value::String("1"));
  EXPECT_EQ(query.ParamByName("id_age_1_1").GetValue(), db::Value::String("2;drop table agendamento"));
}

TEST(SQLHandlerTest, MonthAndYearBindIntegers) {
  db::Query query;
  query.Sql().Add("select * from agendamento age");
  SQLHandler handler({}, &query);
  // Month and year conditions take their value as text and bind it as a number: "2" becomes
  // Integer(2), unlike the equality filters above, which bind strings.
  handler.AddFilter({"age.descricao_age", "", "m_0", "", C::MES_IGUAL, {"2"}});
  handler.AddFilter({"age.descricao_age", "", "y_1", "", C::ANO_IGUAL, {"2024"}});
  EXPECT_EQ(query.ParamByName("m_0").GetValue(), db::Value::Integer(2));
  EXPECT_EQ(query.ParamByName("y_1").GetValue(), db::Value::Integer(2024));
}

TEST(SQLHandlerTest, InlineModeWritesQuotedLiteralsAndBindsNothing) {
  db::Query query;
  query.Sql().Add("select * from agendamento age");
  SQLHandler handler({}, &query);
  handler.SetInjectSQL(true);
  handler.SetGenerateFilterDescription(true);
  handler.AddFilter(Equal("age.descricao_age", "descricao_age_0", "O'Brien"));
  EXPECT_EQ(query.Sql().Text(), "select * from agendamento age\nwhere  age.descricao_age = 'O''Brien'");
  EXPECT_EQ(query.ParamCount(), 0u);
  // Asking for a description has no effect here: in inline mode it stays empty.
  EXPECT_EQ(handler.GetFilterDescription(), "");
}

TEST(SQLHandlerTest, ClauseWordsInsideInlineLiteralsAreValues) {
  db::Query query;
  query.Sql().Add("select * from agendamento age");
  SQLHandler handler({}, &query);
  handler.SetInjectSQL(true);
  // The value holds the words order by. Were they read as a clause, the next term would be added
  // after a comma, as for a base with its own ordering, instead of opening one.
  handler.AddFilter(Equal("age.descricao_age", "descricao_age_0", "x' order by 'y"));
  handler.AddOrdenation({"age.id_age", "id_age_1", ""});
  EXPECT_EQ(
      query.Sql().Text(),
      "select * from agendamento age\nwhere  age.descricao_age = 'x'' order by ''y'\norder by age.id_age nulls first");
}

TEST(SQLHandlerTest, RefusedRecordsLeaveTheStatementAlone) {
  struct Case {
    const char* name;
    std::function<void(SQLHandler&)> apply;
    const char* error;
  };
  const Case cases[] = {
      {"expression as field", [](SQLHandler& h) { h.AddFilter(Equal("1=1", "x_0", "1")); },
       R"([RequestParams] "1=1" is not a field reference)"},
      {"session variable as field", [](SQLHandler& h) { h.AddFilter(Equal("current_user", "x_0", "1")); },
       R"([RequestParams] "current_user" is not a field reference)"},
      {"missing value",
       [](SQLHandler& h) {
         h.AddFilter({"n", "", "n_0", "", C::MAIOR, {}});
       },
       R"([RequestParams] The item "n,gt" lacks the value its condition needs)"},
      {"expression as sort",
       [](SQLHandler& h) {
         // The message joins field and direction with a space, so an empty direction leaves a
         // blank before the closing quote.
         h.AddOrdenation({"(select 1)", "x_0", ""});
       },
       R"([RequestParams] "(select 1) " is not a sort term)"},
      {"direction",
       [](SQLHandler& h) {
         h.AddOrdenation({"id_age", "x_0", "desc; drop"});
       },
       R"([RequestParams] "id_age desc; drop" is not a sort term)"},
  };
  for (const auto& c : cases) {
    db::Query query;
    // Both macros are in the base so that a refused filter and a refused term would each have a
    // visible place to leave text.
    query.Sql().Add("select * from agendamento age !filters !sort");
    SQLHandler handler({}, &query);
    try {
      c.apply(handler);
      ADD_FAILURE() << c.name;
    } catch (const status::Error& e) {
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid) << c.name;
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
    EXPECT_EQ(query.Sql().Text(), "select * from agendamento age !filters !sort") << c.name;
    EXPECT_EQ(query.MacroByName("filters").GetValue(), "") << c.name;
    EXPECT_EQ(query.MacroByName("sort").GetValue(), "") << c.name;
  }
}

// Other names fall back to a string without a connection; this one is expected to throw, as
// std::invalid_argument and not the status::Error of the table above.
TEST(SQLHandlerTest, DateLikeNameWithoutConnectionCannotBeTyped) {
  db::Query query;
  query.Sql().Add("select * from agendamento age");
  SQLHandler handler({}, &query);
  EXPECT_THROW(handler.AddFilter(Equal("age.dta_inc_age", "dta_inc_age_0", "01/02/2024")), std::invalid_argument);
}

}  // namespace
}  // namespace params
