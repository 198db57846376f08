// The text operations of the dataset utilities: sub-selects, where/and, the table a statement writes, the change
// log's value forms, and the texts that desktop operations leave behind.
#include "params/data_set_utils.h"

#include <gtest/gtest.h>

#include "platform/db/database_error.h"

namespace params {
namespace {

// An input text and the exact result, blanks included, shared by the tests on sub-selects and on
// where/and.
struct TextCase {
  const char* text;
  const char* expected;
};

TEST(DataSetUtilsTest, RemoverSubSelectDropsSubSelectsOnly) {
  // A parenthesis counts as a sub-select when select is its first word, in any case and after any
  // blanks or line breaks. It goes as a whole, with nested parentheses: "b = (SELECT c from
  // (select d from v))" leaves "b = ". Other parentheses stay and lose only their inner blanks.
  // What remains, such as "coalesce(, 0)", is text for further reading, not SQL to run.
  const TextCase cases[] = {
      {"select a from t where x in (select y from u where z = 1)", "select a from t where x in "},
      {"select a from t where x in ( select y from u)", "select a from t where x in "},
      {"select a from t where x in (\r\n  SELECT y from u)", "select a from t where x in "},
      {"select count(x) from t", "select count(x) from t"},
      {"select count( x ) from t", "select count(x) from t"},
      {"select (select max(b) from u where u.a = t.a) m from t", "select  m from t"},
      {"select a\r\nfrom t\nwhere b = (SELECT c from (select d from v))", "select a from t where b = "},
      {"select coalesce((select max(b) from u), 0) from t", "select coalesce(, 0) from t"},
      // Runs of blanks become one blank, also across line breaks: words never run together.
      {"select a  from t", "select a from t"},
      {"select a,\n       b\n  from t", "select a, b from t"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataSetUtils::RemoverSubSelect(c.text), c.expected) << c.text;
}

TEST(DataSetUtilsTest, WhereAndLooksOutsideSubSelects) {
  // Only a where of the outer statement turns the answer into " and "; one inside a sub-select is
  // ignored, and nowhere_col shows that whole words are matched. The answer has a blank on each
  // side, so it can be joined on directly.
  const TextCase cases[] = {
      {"select * from agendamento age", " where "},
      {"select * from agendamento age\nwhere age.status_age = 1", " and "},
      {"select * from t\nWHERE x = 1", " and "},
      {"select (select max(h) from agendamento_hora where id_age_ora = age.id_age) from agendamento age", " where "},
      {"select * from t where x in (select y from u where z = 1)", " and "},
      {"select * from t\n(\nselect y from u where z = 1)", " where "},
      {"select nowhere_col from t", " and "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataSetUtils::WhereAnd(c.text), c.expected) << c.text;
}

TEST(DataSetUtilsTest, WhereAndTurnsToAndOnceAWhereLineIsAdded) {
  std::string sql = "select age.id_age\n  from agendamento age";
  ASSERT_EQ(DataSetUtils::WhereAnd(sql), " where ");
  // The added text starts a new line, so the where that the second call must find stands behind a
  // line break.
  sql += '\n';
  sql += DataSetUtils::WhereAnd(sql);
  sql += "age.id_age = :id_age";
  EXPECT_EQ(DataSetUtils::WhereAnd(sql), " and ");
}

struct TableCase {
  const char* sql;
  // When it is more than blanks, this name is the answer and the statement's own FROM is not used.
  const char* update_table;
  const char* expected;
};

TEST(DataSetUtilsTest, GetTableNameByQueryNamesTheTableWritten) {
  // The answer keeps the spelling of the statement, as "Agendamento" shows, but loses the double
  // quotes around a quoted name. Aliases are left out. A select with no FROM, or with nothing
  // behind it, gives an empty text.
  const TableCase cases[] = {
      {"select age.id_age, age.descricao_age\n  from agendamento age", "", "agendamento"},
      {"select ora.id_ora from agendamento_hora ora where ora.id_age_ora = :id", "", "agendamento_hora"},
      {"SELECT * FROM Agendamento", "", "Agendamento"},
      {"select * from agendamento", "agendamento_hora", "agendamento_hora"},
      {"select * from t", "   ", "t"},
      // The sub-select's FROM is gone before the statement is read.
      {"select (select max(h.hora_ora) from agendamento_hora h) m from agendamento age", "", "agendamento"},
      {"select * from agendamento age where age.id_age in (select id_age_ora from agendamento_hora)", "",
       "agendamento"},
      // FROM inside parentheses, literals, quoted names and comments does not count.
      {"select extract(year from age.dta_inc_age) from agendamento age", "", "agendamento"},
      {"select 'from x' a, \"FROM\" from \"Tabela Mista\" t", "", "Tabela Mista"},
      {"select -- from comment\n* /* from c */ from agendamento", "", "agendamento"},
      // A derived table has no name of its own.
      {"select x.a from (select a from agendamento) x", "", ""},
      // A qualifier stays; joins written with commas name their first table.
      {"select * from dbo.agendamento a, agendamento_hora b", "", "dbo.agendamento"},
      {"select * from\r\n  agendamento_hora ora", "", "agendamento_hora"},
      // A table named through a macro keeps the macro's marker and name.
      {"select * from &TABELA t where t.id = :id", "", "&TABELA"},
      {"select * from &tabela", "", "&tabela"},
      // Without a select the text is a table name already.
      {"agendamento", "", "agendamento"},
      {"select 1", "", ""},
      {"select * from", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataSetUtils::GetTableNameByQuery(c.sql, c.update_table), c.expected) << c.sql;
}

struct LogValueCase {
  // The field's type selects the form, and the value may be of another kind: an integer field with
  // 2.5 gives "3", and a date field with a timestamp drops the time.
  db::FieldType type;
  db::Value value;
  const char* expected;
};

TEST(DataSetUtilsTest, FormatLogValueUsesBrazilianForms) {
  using db::FieldType;
  using db::Value;
  // A leap day, so the day and month have to come through unchanged.
  const db::Date date{2024, 2, 29};
  // The last part, 1234, is a fraction of a second and appears in none of the expected texts.
  const db::Time time{9, 5, 7, 1234};
  // Floats get two decimals, a comma, and points between thousands. Rounding goes up at 2.5, and
  // -0.001 loses its sign to become "0,00". 9007199254740993 is 2^53 + 1, which a double cannot
  // hold, so large integers must not pass through floating point. Numeric takes digits and scale:
  // {123456789, 2} is 1234567.89. Under kBCD, {12500, 3} drops its trailing zeros and gives
  // "12,5". The two-byte blob needs its length spelt out because it contains a zero byte.
  const LogValueCase cases[] = {
      {FieldType::kDate, Value::Null(), "Em branco"},
      {FieldType::kString, Value::String(""), "Em branco"},
      {FieldType::kBlob, Value::Blob(""), "Em branco"},
      {FieldType::kInteger, Value::Integer(1234), "1234"},
      {FieldType::kSmallint, Value::SmallInt(-7), "-7"},
      {FieldType::kLargeint, Value::LargeInt(9007199254740993), "9007199254740993"},
      {FieldType::kInteger, Value::Float(2.5), "3"},
      {FieldType::kBoolean, Value::Boolean(true), "S"},
      {FieldType::kBoolean, Value::Boolean(false), "N"},
      {FieldType::kFloat, Value::Float(1234.5), "1.234,50"},
      {FieldType::kFloat, Value::Float(-1234567.891), "-1.234.567,89"},
      {FieldType::kFloat, Value::Float(0.005), "0,01"},
      {FieldType::kFloat, Value::Float(-0.001), "0,00"},
      {FieldType::kFloat, Value::Float(123), "123,00"},
      {FieldType::kFloat, Value::Float(1e20), "100.000.000.000.000.000.000,00"},
      {FieldType::kCurrency, Value::Numeric({123456789, 2}), "1.234.567,89"},
      {FieldType::kFMTBcd, Value::Numeric({5, 0}), "5,00"},
      {FieldType::kDate, Value::FromDate(date), "29/02/2024"},
      {FieldType::kDate, Value::FromTimestamp({date, time}), "29/02/2024"},
      {FieldType::kTime, Value::FromTime(time), "09:05:07"},
      {FieldType::kDateTime, Value::FromTimestamp({date, time}), "29/02/2024 09:05:07"},
      {FieldType::kTimeStamp, Value::FromDate(date), "29/02/2024 00:00:00"},
      {FieldType::kBlob, Value::Blob(std::string("\x01\x00", 2)), "Binário"},
      // Every other type shows the value's own text, numbers with the decimal comma.
      {FieldType::kString, Value::String("Agendamento diário"), "Agendamento diário"},
      {FieldType::kMemo, Value::Memo("{\"sql\": 1}"), "{\"sql\": 1}"},
      {FieldType::kBCD, Value::Numeric({12500, 3}), "12,5"},
      {FieldType::kSingle, Value::Float(0.25), "0,25"},
      {FieldType::kString, Value::Boolean(true), "True"},
      {FieldType::kString, Value::FromTimestamp({date, time}), "29/02/2024 09:05:07"},
  };
  for (const auto& c : cases) {
    // The type's name goes into the failure message because the same value appears under several
    // types.
    EXPECT_EQ(DataSetUtils::FormatLogValue(c.type, c.value), c.expected)
        << db::FieldTypeName(c.type) << " " << c.value.AsString();
  }
}

TEST(DataSetUtilsTest, FormatLogValueRaisesWhenTheValueDoesNotFitTheType) {
  EXPECT_THROW(DataSetUtils::FormatLogValue(db::FieldType::kDate, db::Value::String("amanhã")), db::DatabaseError);
  // The Brazilian number form is only for output: as input for a float field it raises instead of
  // being read as 1234.5.
  EXPECT_THROW(DataSetUtils::FormatLogValue(db::FieldType::kFloat, db::Value::String("1.234,5")), db::DatabaseError);
}

TEST(DataSetUtilsTest, CopySqlPutsValuesInPlaceOfReferences) {
  // No connection is given, so CopySQL has to work from the text, parameters and macros alone.
  db::Query query;
  query.Sql().Add("SELECT * FROM Agendamento age");
  // References are matched to parameters whatever their case: :Descricao takes the value set for
  // "descricao" below.
  query.Sql().Add("WHERE age.id_age = :ID_AGE and age.descricao_age = :Descricao and age.dta_inc_age < :Dia");
  query.Sql().Add("and age.callback_age <> ':descricao' and age.verbo_http_age = :verbo;");
  query.Sql().Add("!Filtros");
  query.ParamByName("id_age").SetValue(db::Value::LargeInt(7));
  // The quote is doubled in the result, O''Brien, so the literal does not end early, and its
  // capitals survive the lower-casing.
  query.ParamByName("descricao").SetValue(db::Value::String("O'Brien"));
  query.ParamByName("dia").SetValue(db::Value::FromDate({2024, 2, 29}));
  // A value is set here, so :verbo stays in the result because of the ";" behind it and not for
  // lack of a value.
  query.ParamByName("verbo").SetValue(db::Value::SmallInt(1));
  // Fills the !Filtros line, whose marker and name both disappear from the result.
  query.MacroByName("filtros").SetValue("and age.status_age = 1");

  // The text is lower-cased, the values are not; a reference followed by ";" and one inside a literal stay.
  EXPECT_EQ(DataSetUtils::CopySQL(query),
            "select * from agendamento age\n"
            "where age.id_age = 7 and age.descricao_age = 'O''Brien' and age.dta_inc_age < '2024-02-29'\n"
            "and age.callback_age <> ':descricao' and age.verbo_http_age = :verbo;\n"
            "and age.status_age = 1");
}

TEST(DataSetUtilsTest, CopySqlWritesNumbersBareAndOtherValuesQuoted) {
  struct Case {
    db::Value value;
    const char* expected;
  };
  // Numbers keep the decimal point, unlike the log forms with their comma, and a Numeric keeps its
  // scale: {1250, 2} gives 12.50. Null becomes an empty quoted text, not the word null, so the
  // copied statement compares with '' there.
  const Case cases[] = {
      {db::Value::Numeric({1250, 2}), "x = 12.50"}, {db::Value::Float(0.5), "x = 0.5"},
      {db::Value::Boolean(true), "x = 'true'"},     {db::Value::Null(), "x = ''"},
      {db::Value::String("a"), "x = 'a'"},
  };
  for (const auto& c : cases) {
    // A new query for each case, so no value or type is carried over from the one before.
    db::Query query;
    query.Sql().SetText("x = :v");
    query.ParamByName("v").SetValue(c.value);
    EXPECT_EQ(DataSetUtils::CopySQL(query), c.expected);
  }
}

}  // namespace
}  // namespace params
