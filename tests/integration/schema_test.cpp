// The schema scripts as the databases of this run have them: keys, named constraints, cascades, UTF-8 text, and
// the dictionary entries of the schedule tables.
#include <gtest/gtest.h>

#include "data/data_set_factory.h"
#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "platform/db/query.h"
#include "platform/text/text.h"
#include "support/db_test.h"

namespace data {
namespace {

using support::TestDatabase;

// Checks by inserts, deletes and catalogue queries that the schedule database and the fluxo
// database keep the rules of their schema. Tests write through InsertSchedule and InsertTime and
// read back with Scalar or a factory's query. A time refers to a schedule, so InsertSchedule comes
// first and the key it returns goes to InsertTime. Counts are exact, so the tests rely on schedule
// tables that start without rows.
class SchemaTest : public support::DbConnectionsTest {
 protected:
  // Reads the first field of the first row as an integer, so the query has to answer a row, as
  // count and min do. The query belongs to the local factory, so the value is taken out before
  // both go.
  std::int64_t Scalar(db::Connection& connection, const std::string& sql) {
    auto factory = DataSetFactory::GetInstance(&connection);
    return factory.OpenQuery(sql).Fields(0).AsLargeInt();
  }

  // The description is bound as a parameter, so quotes and accents in it need no escaping. The
  // columns left out of the insert get their defaults, which KeysComeFromTheDatabase relies on.
  std::int64_t InsertSchedule(const std::string& description) {
    db::Query insert(&agendamento_);
    insert.Sql().Add("insert into agendamento (descricao_age, callback_age, status_age, verbo_http_age)");
    insert.Sql().Add("values (:descricao, 'http://127.0.0.1:8316/callback', 1, 1) returning id_age");
    insert.ParamByName("descricao").SetValue(db::Value::String(description));
    insert.ExecSQL();
    // The key comes from the insert's own RETURNING row; a max(id_age) read afterwards could be
    // the key of another session's row.
    return insert.FieldByName("id_age").AsLargeInt();
  }

  // Does not look whether the schedule exists: the foreign key refuses an unknown one when the
  // statement runs.
  void InsertTime(std::int64_t schedule, unsigned hour, unsigned minute) {
    db::Query insert(&agendamento_);
    insert.Sql().SetText("insert into agendamento_hora (id_age_ora, hora_ora) values (:id, :hora)");
    insert.ParamByName("id").SetValue(db::Value::LargeInt(schedule));
    insert.ParamByName("hora").SetValue(db::Value::FromTime({hour, minute, 0, 0}));
    insert.ExecSQL();
  }

  db::Connection agendamento_{"agendamento", manager_};
  db::Connection fluxo_{"fluxo", manager_};
};

TEST_F(SchemaTest, KeysComeFromTheDatabase) {
  const std::int64_t first = InsertSchedule("Primeiro");
  const std::int64_t second = InsertSchedule("Segundo");
  // Compared with the first key rather than with 2, so the check does not depend on where the keys
  // start.
  EXPECT_EQ(second, first + 1);
  // InsertSchedule does not name url_valida_age, so the false counted in both rows is the column's
  // default.
  EXPECT_EQ(Scalar(agendamento_, "select count(*) from agendamento where url_valida_age = false"), 2);
}

TEST_F(SchemaTest, TimesGoWithTheirSchedule) {
  const std::int64_t kept = InsertSchedule("Mantido");
  const std::int64_t removed = InsertSchedule("Removido");
  InsertTime(kept, 10, 5);
  // Same time as the kept schedule's, so the delete has to follow the key and not the hour: two of
  // the three times go and one stays.
  InsertTime(removed, 10, 5);
  InsertTime(removed, 11, 0);
  ASSERT_EQ(Scalar(agendamento_, "select count(*) from agendamento_hora"), 3);

  db::Query remove(&agendamento_);
  remove.Sql().SetText("delete from agendamento where id_age = :id");
  remove.ParamByName("id").SetValue(db::Value::LargeInt(removed));
  // The count is that of the schedule alone; the two times that go with it are not in it.
  EXPECT_EQ(remove.ExecSQL(), 1);
  EXPECT_EQ(Scalar(agendamento_, "select count(*) from agendamento_hora"), 1);
  // With one row left, min answers its schedule key, which tells whose time survived.
  EXPECT_EQ(Scalar(agendamento_, "select min(id_age_ora) from agendamento_hora"), kept);
}

// A statement that has to fail, with the error it has to raise. label also becomes part of the
// test's name, so it can hold only letters, digits and underscores.
struct Violation {
  const char* label;
  const char* sql;
  db::ErrorKind kind;
  const char* names;  // what the engine's message names, in upper case
  friend void PrintTo(const Violation& v, std::ostream* os) { *os << v.label; }
};

class SchemaViolationTest : public SchemaTest, public ::testing::WithParamInterface<Violation> {};

TEST_P(SchemaViolationTest, ConstraintsAreNamed) {
  // duplicate_key and time_required select from agendamento. On an empty table they would insert
  // nothing and raise no error, so a schedule has to be there first.
  InsertSchedule("Existente");
  db::Query statement(&agendamento_);
  statement.Sql().SetText(GetParam().sql);
  try {
    statement.ExecSQL();
    FAIL() << "no error";
  } catch (const db::DatabaseError& error) {
    // The kind is the same for both engines and is compared exactly; the object's name is only
    // searched for within the message, whose wording differs.
    EXPECT_EQ(error.Kind(), GetParam().kind) << error.what();
    // Firebird names the objects in upper case, PostgreSQL in lower case.
    EXPECT_NE(text::ToUpper(error.what()).find(GetParam().names), std::string::npos) << error.what();
  }
}

// 999 is the key of no schedule, so the first case breaks the foreign key. duplicate_key copies
// the key of the schedule stored beforehand, and the cases without a value leave the column out of
// the insert.
INSTANTIATE_TEST_SUITE_P(
    Agendamento, SchemaViolationTest,
    ::testing::Values(Violation{"time_without_schedule",
                                "insert into agendamento_hora (id_age_ora, hora_ora) values (999, '10:00')",
                                db::ErrorKind::kForeignKeyViolation, "FK_AGENDAMENTO_HORA_AGENDAMENTO"},
                      Violation{"duplicate_key",
                                "insert into agendamento (id_age, descricao_age, callback_age) "
                                "select id_age, 'x', 'y' from agendamento",
                                db::ErrorKind::kUniqueViolation, "PK_AGENDAMENTO"},
                      Violation{"no_description", "insert into agendamento (callback_age) values ('http://127.0.0.1/')",
                                db::ErrorKind::kNotNullViolation, "DESCRICAO_AGE"},
                      Violation{"no_callback", "insert into agendamento (descricao_age) values ('x')",
                                db::ErrorKind::kNotNullViolation, "CALLBACK_AGE"},
                      Violation{"time_required",
                                "insert into agendamento_hora (id_age_ora) select id_age from agendamento",
                                db::ErrorKind::kNotNullViolation, "HORA_ORA"}),
    [](const auto& info) { return std::string(info.param.label); });

// Every constraint of both databases has a name of ours (NOT NULL takes no name in Firebird), and every text column
// and text blob is UTF-8.
TEST_F(SchemaTest, NamedConstraintsAndUtf8TextInBothDatabases) {
  if (support::Target().PostgreSql()) {
    GTEST_SKIP() << "reads Firebird's system tables; every PostgreSQL constraint is named in db/postgresql, and a "
                    "PostgreSQL database has one encoding (UTF8, made so by the fixture)";
  }
  for (db::Connection* connection : {&agendamento_, &fluxo_}) {
    // Firebird calls a constraint INTEG_ plus a number when the script gives it no name, so a
    // count above 0 means that one was left unnamed.
    EXPECT_EQ(Scalar(*connection,
                     "select count(*) from rdb$relation_constraints where rdb$constraint_name starting with 'INTEG_'"
                     " and rdb$constraint_type <> 'NOT NULL'"),
              0);
    // Keeps the count above from passing for the wrong reason: a database without constraints on
    // its own tables would also give 0 there.
    EXPECT_GT(Scalar(*connection,
                     "select count(*) from rdb$relation_constraints c join rdb$relations r"
                     " on r.rdb$relation_name = c.rdb$relation_name where r.rdb$system_flag = 0"),
              0);
    // In Firebird's system tables, types 14 and 37 are CHAR and VARCHAR, and 261 with sub-type 1
    // is a text blob. The left join and coalesce keep text columns without a character set in the
    // count: a plain comparison of NULL with 'UTF8' is unknown and would drop them.
    EXPECT_EQ(Scalar(*connection,
                     "select count(*) from rdb$relation_fields rf"
                     " join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name"
                     " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
                     " left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id"
                     " where r.rdb$system_flag = 0"
                     "   and (f.rdb$field_type in (14, 37) or (f.rdb$field_type = 261 and f.rdb$field_sub_type = 1))"
                     "   and coalesce(trim(cs.rdb$character_set_name), '') <> 'UTF8'"),
              0);
  }
}

TEST_F(SchemaTest, TextBlobsAndAccentsRoundTrip) {
  // Mixes line ends, accents and length. The 70000 letters go past 65,535 bytes, the most that one
  // Firebird blob segment holds, so there the text has to be put together from several pieces.
  const std::string text = "ID: 7\r\nURL CallBack: http://127.0.0.1/ação\r\nVerbo: POST\r\n" + std::string(70000, 'x');
  db::Query insert(&agendamento_);
  insert.Sql().SetText("insert into agendamento_log (usuario_log, texto_log) values ('API', :texto)");
  insert.ParamByName("texto").SetValue(db::Value::Memo(text));
  insert.ExecSQL();
  auto factory = DataSetFactory::GetInstance(&agendamento_);
  EXPECT_EQ(factory.OpenQuery("select texto_log from agendamento_log").Fields(0).AsString(), text);
}

TEST_F(SchemaTest, DictionaryDescribesTheScheduleTables) {
  auto factory = DataSetFactory::GetInstance(&fluxo_);
  db::Query& tables = factory.OpenQuery("select nome_tbl, descricao_tbl from doc_dicionario_tabela order by nome_tbl");
  std::vector<std::pair<std::string, std::string>> found;
  for (; !tables.Eof(); tables.Next())
    found.emplace_back(tables.Fields(0).AsString(), tables.Fields(1).AsString());
  // The whole list is compared, in the order of the query, so a missing, extra or doubled table
  // fails as well.
  const std::vector<std::pair<std::string, std::string>> expected{{"agendamento", "Agendamento"},
                                                                  {"agendamento_hora", "Horário do agendamento"},
                                                                  {"agendamento_log", "Log do agendamento"}};
  EXPECT_EQ(found, expected);

  // Attribute names in upper case, one per column of the schedule table, each with a description.
  EXPECT_EQ(Scalar(fluxo_,
                   "select count(*) from doc_dicionario_atributo where nome_atr <> upper(nome_atr)"
                   " or trim(coalesce(descricao_atr, '')) = ''"),
            0);
  // The dictionary and the table it describes are in different databases, so each side is counted
  // on its own connection. The catalogue query depends on the engine: Firebird keeps the unquoted
  // table name in upper case, PostgreSQL in lower case.
  EXPECT_EQ(
      Scalar(fluxo_,
             "select count(*) from doc_dicionario_atributo a join doc_dicionario_tabela t"
             " on t.id_tbl = a.id_tbl_atr where t.nome_tbl = 'agendamento'"),
      Scalar(agendamento_, support::Target().PostgreSql()
                               ? "select count(*) from information_schema.columns"
                                 " where table_schema = current_schema() and table_name = 'agendamento'"
                               : "select count(*) from rdb$relation_fields where rdb$relation_name = 'AGENDAMENTO'"));

  // A rule points to an attribute and the attribute to its table, so it takes both joins to pick
  // the rules of one table.
  db::Query& rules = factory.OpenQuery(
      "select a.nome_atr, o.mensagem_aob, o.permite_zero_aob from doc_atributo_obrigatorio o"
      " join doc_dicionario_atributo a on a.id_atr = o.id_atr_aob"
      " join doc_dicionario_tabela t on t.id_tbl = a.id_tbl_atr"
      " where t.nome_tbl = 'agendamento' order by a.nome_atr");
  std::vector<std::string> required;
  for (; !rules.Eof(); rules.Next()) {
    // Puts name, message and flag into one string, so a single comparison covers all three. The S
    // at the end of each expected line is the value of permite_zero_aob.
    required.push_back(rules.Fields(0).AsString() + ": " + rules.Fields(1).AsString() + " " +
                       rules.Fields(2).AsString());
  }
  const std::vector<std::string> expected_rules{"CALLBACK_AGE: Informe a URL de callback do agendamento. S",
                                                "DESCRICAO_AGE: Informe a descrição do agendamento. S"};
  EXPECT_EQ(required, expected_rules);
}

}  // namespace
}  // namespace data
