// The change log on real databases: the schedule register's datasets feed the collector from their apply hooks,
// as a service does, the labels come from the flow-control database's dictionary, and the rows land in
// agendamento_log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "changelog/log_factory.h"
#include "platform/db/database_error.h"
#include "support/local_moment.h"
#include "support/schedule_data_sets.h"

namespace changelog {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// 02:30:15.25 UTC on 5 March 2024, which is 23:30:15.25 on the 4th three hours behind UTC.
const auto kMoment = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 2h + 30min + 15s + 250ms;
// The local form of kMoment: 02:30:15 less three hours falls on the previous day. It holds only
// while the process runs on Brasilia time, which SetUpTestSuite arranges, and the 250 ms do not
// appear in it.
constexpr const char* kMomentText = "04/03/2024 23:30:15";

// Each member has a different value, so a document that mixed them up would fail: user_name ends
// in "loginSistema" and the usuario_log column, name in "usuarioSistema", host_user_name in
// "usuarioWindows".
UserLog Ana() {
  return {.name = "Ana Souza",
          .host_ip = "10.1.2.3",
          .host_user_name = "asouza",
          .host_name = "estacao-07",
          .user_name = "ana"};
}

// The header members of an entry of Ana's at kMoment.
Json Header(ActionLog action) {
  // An ordered_json keeps its members in the order they are set. The insert test compares the
  // dumped text, so this order must match the one the collector writes.
  Json header = Json::object();
  header["acao"] = static_cast<int>(action);
  header["computador"] = "estacao-07";
  header["ip"] = "10.1.2.3";
  header["usuarioWindows"] = "asouza";
  header["usuarioSistema"] = "Ana Souza";
  header["loginSistema"] = "ana";
  header["data"] = kMomentText;
  return header;
}

// The changes follow the header as its last member. Login and logout entries are compared with
// Header alone, because they have no "alteracoes" at all, not even an empty one.
Json Document(ActionLog action, Json changes) {
  Json document = Header(action);
  document["alteracoes"] = std::move(changes);
  return document;
}

// A field logged with its value.
Json Logged(const char* campo, const std::string& valor, bool text_area = false) {
  // Without a "novo" member: inserts, deletes, parameter sets and the key of an update have one
  // value only.
  return Json{{"campo", campo}, {"valor", valor}, {"textArea", text_area}};
}

// A field of an update logged with its old and new values.
Json Changed(const char* campo, const std::string& valor, const std::string& novo) {
  // "novo" stands between "valor" and "textArea", the same order that Change gives its members.
  return Json{{"campo", campo}, {"valor", valor}, {"novo", novo}, {"textArea", false}};
}

// What an insert or a delete logs of a schedule stored by StoreSchedule: every field but the audit columns.
Json StoredScheduleChanges(std::int64_t id, const std::string& description) {
  // StoreSchedule sets neither the verb nor the weekdays, and a null is logged as "Em branco".
  // "URL validada" is not set there either, yet it is logged as "N".
  Json changes = Json::array({Logged("Código", std::to_string(id)), Logged("Descrição", description),
                              Logged("Situação", "1"), Logged("URL de callback", "http://x/" + description),
                              Logged("URL validada", "N"), Logged("Verbo HTTP", "Em branco")});
  // JSON arrays compare by position, so the days must stay in the order in which the collector
  // meets the fields.
  for (const char* day :
       {"Segunda-feira", "Terça-feira", "Quarta-feira", "Quinta-feira", "Sexta-feira", "Sábado", "Domingo"})
    changes.push_back(Logged(day, "Em branco"));
  return changes;
}

// The action and the table stay db::Value so that a test can tell a null from an empty text or a
// zero. The text is held parsed, so a row whose text is not valid JSON already fails while it is
// read.
struct LogRow {
  db::Date data;
  db::Time hora;
  std::string usuario;
  db::Value acao;
  db::Value tabela;
  Json texto;
};

// A short write: the insert takes the rows of every action but Delete.
class NoDeletesLogTable final : public LogDataBase {
 public:
  // The where clause makes the insert of a delete (action 2) succeed with no row, which is how a
  // write falls short without a database error. The casts give the parameters a type, which a bare
  // parameter in a select list lacks, and the long text's type has a different name on PostgreSQL
  // than on Firebird.
  std::string SQLInsert() const override {
    const std::string text_type = support::Target().PostgreSql() ? "text" : "blob sub_type text character set utf8";
    return "insert into agendamento_log (data_log, hora_log, usuario_log, acao_log, tabela_log, texto_log) "
           "select cast(:DATA_LOG as date), cast(:HORA_LOG as time), cast(:USUARIO_LOG as varchar(100)), "
           "cast(:ACAO_LOG as integer), cast(:TABELA_LOG as varchar(63)), cast(:TEXTO_LOG as " +
           text_type + ") from " + support::OneRowTable() + " where cast(:ACAO_LOG as integer) <> 2";
  }
  // The names come from the real description of the table, so this class differs from it in the
  // insert statement alone.
  std::string FieldId() const override { return impl_.FieldId(); }
  std::string FieldDate() const override { return impl_.FieldDate(); }
  std::string FieldTime() const override { return impl_.FieldTime(); }
  std::string FieldAction() const override { return impl_.FieldAction(); }
  std::string FieldText() const override { return impl_.FieldText(); }
  std::string FieldTable() const override { return impl_.FieldTable(); }
  std::string FieldUser() const override { return impl_.FieldUser(); }
  std::vector<std::string> IgnoredFields() const override { return impl_.IgnoredFields(); }

 private:
  LogImpl impl_;
};

// A log table that does not exist: any statement on it fails.
class MissingLogTable final : public LogDataBase {
 public:
  // The statement is well formed and fails only when the database looks for the table, so a test
  // that expects no error proves that nothing was sent.
  std::string SQLInsert() const override { return "insert into log_que_nao_existe (DATA_LOG) values (:DATA_LOG)"; }
  std::string FieldId() const override { return {}; }
  std::string FieldDate() const override { return "DATA_LOG"; }
  std::string FieldTime() const override { return "HORA_LOG"; }
  std::string FieldAction() const override { return "ACAO_LOG"; }
  std::string FieldText() const override { return "TEXTO_LOG"; }
  std::string FieldTable() const override { return "TABELA_LOG"; }
  std::string FieldUser() const override { return "USUARIO_LOG"; }
  std::vector<std::string> IgnoredFields() const override { return {}; }
};

// Register and collector share connection_, so their writes can stand or fall in one transaction.
// A test changes the datasets, the hook set by Feed or a direct AddLog collects entries, Save
// writes them, and LogRows reads the result back. The members here are destroyed before those of
// the base class, so the connection outlives the collector that points to it.
class LogFactoryTest : public support::ScheduleDbTest {
 protected:
  // Runs before the first test of the suite, since the expected dates and times are local ones.
  static void SetUpTestSuite() { support::UseBrasiliaTime(); }

  LogFactoryTest() {
    log_.SetLogDataBase(LogImpl::New()).SetDataDictionary(dictionary_).SetConnection(&connection_).SetUser(Ana());
  }

  // A committed schedule; answers its id.
  std::int64_t StoreSchedule(const std::string& description) {
    // The insert runs on the fixture's connection. If the caller has already started a transaction
    // there, the row belongs to it and goes away with a rollback, as the last test relies on.
    db::Query insert(&connection_);
    insert.Sql().SetText(
        "insert into agendamento (descricao_age, callback_age, status_age, login_inc_age, dta_inc_age) "
        "values (:d, :c, 1, 'rui', '2024-01-02 08:00:00') returning id_age");
    insert.ParamByName("d").SetValue(db::Value::String(description));
    insert.ParamByName("c").SetValue(db::Value::String("http://x/" + description));
    insert.ExecSQL();
    // The "returning" clause leaves the new key as the statement's single field, so no second
    // query is needed to learn it.
    return insert.Fields(0).AsLargeInt();
  }

  // The collector fed as a service feeds it: updates and deletes from the update-record hook, as each row is
  // applied; inserts after the apply, once the database has given them their keys.
  void Feed(support::ScheduleDataSets& data_sets) {
    // The hook holds data_sets by reference, so the datasets must live as long as the hook can
    // run. It reads the register's dataset itself, not the one it is handed, and does nothing for
    // an insert, whose row ApplyAndSave logs later.
    data_sets.cadastro.SetUpdateRecord([this, &data_sets](db::DataSet&, db::UpdateRequest request) {
      if (request == db::UpdateRequest::kUpdate) log_.AddLog(ActionLog::kUpdate, kMoment, data_sets.cadastro, nullptr);
      if (request == db::UpdateRequest::kDelete) log_.AddLog(ActionLog::kDelete, kMoment, data_sets.cadastro, nullptr);
    });
  }

  // Applies the register's changes and saves the log in one transaction.
  void ApplyAndSave(support::ScheduleDataSets& data_sets) {
    // The order matters: applying runs the hook and gives inserted rows their keys, the inserted
    // rows are collected next, and Save writes the entries before the commit, so that the changes
    // and their log become visible together.
    connection_.StartTransaction();
    ASSERT_EQ(data_sets.adapter.ApplyUpdates(0), 0);
    db::Query& cadastro = data_sets.cadastro;
    // Shows the inserted rows alone. Updates were already collected by the hook, and without this
    // filter the loop would log them again as inserts.
    cadastro.SetFilterChanges({.unmodified = false, .modified = false, .inserted = true});
    for (cadastro.First(); !cadastro.Eof(); cadastro.Next())
      log_.AddLog(ActionLog::kAppend, kMoment, cadastro, nullptr);
    // Puts back the default filter, so the dataset shows its usual rows again to whoever uses it
    // next.
    cadastro.SetFilterChanges({});
    log_.Save();
    connection_.Commit();
    // Comes after the database's commit, so the datasets give up their pending changes only once
    // these are stored.
    data_sets.adapter.CommitUpdates();
  }

  std::vector<LogRow> LogRows() {
    // A connection of its own sees committed rows only. Read through connection_, rows of a
    // transaction still open would show up too and hide a missing commit.
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    // The key's order is the order of writing, which the tests on several entries compare.
    query.Open(
        "select data_log, hora_log, usuario_log, acao_log, tabela_log, texto_log from agendamento_log "
        "order by id_log");
    std::vector<LogRow> rows;
    for (; !query.Eof(); query.Next()) {
      // Fields are taken by position, so this list and the select's columns must change together.
      rows.push_back({query.Fields(0).AsDate(), query.Fields(1).AsTime(), query.Fields(2).AsString(),
                      query.Fields(3).GetValue(), query.Fields(4).GetValue(), Json::parse(query.Fields(5).AsString())});
    }
    return rows;
  }

  // The count comes as text, so it is compared with "0" and not with a number.
  std::string ScheduleCount() { return Scalar("select count(*) from agendamento"); }

  // The dictionary owns a separate connection to the flow-control database, so its label lookups
  // take no part in the transactions that the tests start on connection_.
  std::shared_ptr<params::DataDictionary> dictionary_ =
      std::make_shared<params::DataDictionary>(std::make_unique<db::Connection>("fluxo", manager_));
  LogFactory log_;
};

// Covers the ways a value is written: true is "S", false is "N", a field left unset is "Em
// branco", and the number 1 is "1". The two audit columns are filled in to show that they are left
// out even when they have a value.
TEST_F(LogFactoryTest, InsertLogsEveryFieldButTheAuditColumnsWithItsValue) {
  support::ScheduleDataSets data_sets(connection_);
  data_sets.OpenEmpty();
  Feed(data_sets);
  db::Query& cadastro = data_sets.cadastro;
  cadastro.Append();
  cadastro.FieldByName("DESCRICAO_AGE").SetValue(db::Value::String("Backup às 2h"));
  cadastro.FieldByName("CALLBACK_AGE").SetValue(db::Value::String("http://x/backup"));
  cadastro.FieldByName("VERBO_HTTP_AGE").SetValue(db::Value::SmallInt(1));
  cadastro.FieldByName("SEGUNDA_AGE").SetValue(db::Value::Boolean(true));
  cadastro.FieldByName("TERCA_AGE").SetValue(db::Value::Boolean(false));
  cadastro.FieldByName("LOGIN_INC_AGE").SetValue(db::Value::String("ana"));
  cadastro.FieldByName("DTA_INC_AGE").SetValue(db::Value::String("2024-03-04 23:30:15"));
  cadastro.Post();
  ApplyAndSave(data_sets);

  const std::vector<LogRow> rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  // The key exists only after the apply, so the test asks the database for it. The table holds
  // this one row, and no condition is needed.
  const std::string id = Scalar("select id_age from agendamento");
  Json changes =
      Json::array({Logged("Código", id), Logged("Descrição", "Backup às 2h"), Logged("Situação", "Em branco"),
                   Logged("URL de callback", "http://x/backup"), Logged("URL validada", "N"), Logged("Verbo HTTP", "1"),
                   Logged("Segunda-feira", "S"), Logged("Terça-feira", "N")});
  for (const char* day : {"Quarta-feira", "Quinta-feira", "Sexta-feira", "Sábado", "Domingo"})
    changes.push_back(Logged(day, "Em branco"));
  EXPECT_EQ(rows[0].texto, Document(ActionLog::kAppend, changes));
  // Comparing the text as well pins the exact order of the members, as it is stored.
  EXPECT_EQ(rows[0].texto.dump(), Document(ActionLog::kAppend, changes).dump()) << "member order";
  EXPECT_EQ(rows[0].data, (db::Date{2024, 3, 4}));
  // The column keeps the fraction that the document's "data" leaves out: 250 ms are 2500
  // ten-thousandths of a second.
  EXPECT_EQ(rows[0].hora, (db::Time{23, 30, 15, 2500}));
  EXPECT_EQ(rows[0].usuario, "ana");
  EXPECT_EQ(rows[0].acao, db::Value::Integer(0));
  EXPECT_EQ(rows[0].tabela, db::Value::String("AGENDAMENTO"));
  EXPECT_EQ(log_.PendingCount(), 0u);
}

// The key is logged although it did not change, with its value alone, so that the entry tells
// which row it is about. Of the other fields only the changed ones follow, and the audit columns
// are left out though they changed too.
TEST_F(LogFactoryTest, UpdateLogsTheKeyAndTheChangedFieldsWithOldAndNewValues) {
  const std::int64_t id = StoreSchedule("backup");
  support::ScheduleDataSets data_sets(connection_);
  data_sets.OpenById(id);
  Feed(data_sets);
  data_sets.cadastro.Edit();
  data_sets.cadastro.FieldByName("DESCRICAO_AGE").SetValue(db::Value::String("backup noturno"));
  // A field set to null counts as changed, and its new value is logged as "Em branco".
  data_sets.cadastro.FieldByName("STATUS_AGE").Clear();
  data_sets.cadastro.FieldByName("DTA_ALT_AGE").SetValue(db::Value::String("2024-03-04 23:30:15"));
  data_sets.cadastro.FieldByName("LOGIN_ALT_AGE").SetValue(db::Value::String("ana"));
  data_sets.cadastro.Post();
  ApplyAndSave(data_sets);

  const std::vector<LogRow> rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].texto, Document(ActionLog::kUpdate, Json::array({Logged("Código", std::to_string(id)),
                                                                     Changed("Descrição", "backup", "backup noturno"),
                                                                     Changed("Situação", "1", "Em branco")})));
  EXPECT_EQ(rows[0].acao, db::Value::Integer(1));
  EXPECT_EQ(rows[0].tabela, db::Value::String("AGENDAMENTO"));
}

// An update entry always carries the key, so the collector cannot go by an empty list of fields:
// it has to see that nothing but the key is left and drop the entry when saving.
TEST_F(LogFactoryTest, UpdateOfTheAuditColumnsAloneWritesNoRow) {
  const std::int64_t id = StoreSchedule("backup");
  support::ScheduleDataSets data_sets(connection_);
  data_sets.OpenById(id);
  Feed(data_sets);
  data_sets.cadastro.Edit();
  data_sets.cadastro.FieldByName("DTA_ALT_AGE").SetValue(db::Value::String("2024-03-04 23:30:15"));
  data_sets.cadastro.FieldByName("LOGIN_ALT_AGE").SetValue(db::Value::String("ana"));
  data_sets.cadastro.Post();
  // The steps of ApplyAndSave are written out here because the count has to be checked between the
  // apply and the save.
  connection_.StartTransaction();
  ASSERT_EQ(data_sets.adapter.ApplyUpdates(0), 0);
  EXPECT_EQ(log_.PendingCount(), 1u);  // collected, carrying nothing
  log_.Save();
  connection_.Commit();

  EXPECT_TRUE(LogRows().empty());
  EXPECT_EQ(Scalar("select login_alt_age from agendamento"), "ana");
}

// The entry is collected from the hook while the deleted row's values can still be read; the
// values expected are those of an insert.
TEST_F(LogFactoryTest, DeleteLogsTheRowAsItWas) {
  const std::int64_t id = StoreSchedule("backup");
  support::ScheduleDataSets data_sets(connection_);
  data_sets.OpenById(id);
  Feed(data_sets);
  data_sets.cadastro.Delete();
  ApplyAndSave(data_sets);

  const std::vector<LogRow> rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].texto, Document(ActionLog::kDelete, StoredScheduleChanges(id, "backup")));
  EXPECT_EQ(rows[0].acao, db::Value::Integer(2));
  EXPECT_EQ(ScheduleCount(), "0");
}

TEST_F(LogFactoryTest, RowsFollowTheOrderOfCollection) {
  const std::int64_t first = StoreSchedule("primeiro");
  const std::int64_t second = StoreSchedule("segundo");
  const std::int64_t third = StoreSchedule("terceiro");
  db::Query query(&connection_);
  // The keys are read in descending order, so the order of collection is the reverse of the keys'
  // order. A log sorted by key would give "primeiro" first and fail.
  query.Open("select id_age, descricao_age from agendamento where id_age in (" + std::to_string(first) + ", " +
             std::to_string(second) + ", " + std::to_string(third) + ") order by id_age desc");
  // AddLog takes the query's current row whatever the action says: these rows are logged as
  // deletes but stay in the table.
  for (; !query.Eof(); query.Next())
    log_.AddLog(ActionLog::kDelete, kMoment, query, nullptr);
  EXPECT_EQ(log_.PendingCount(), 3u);
  log_.Save();

  std::vector<std::string> descriptions;
  // Change 0 is the key and change 1 the description, following the columns of the select.
  for (const LogRow& row : LogRows())
    descriptions.push_back(row.texto["alteracoes"][1]["valor"]);
  EXPECT_EQ(descriptions, (std::vector<std::string>{"terceiro", "segundo", "primeiro"}));
}

// Save empties the list of pending entries once they are written, so a second call finds nothing
// and the table still has one row.
TEST_F(LogFactoryTest, SavedEntriesAreWrittenOnce) {
  db::Query query(&connection_);
  query.Open("select id_age, descricao_age from agendamento where id_age = " + std::to_string(StoreSchedule("backup")));
  log_.AddLog(ActionLog::kDelete, kMoment, query, nullptr);
  log_.Save();
  EXPECT_EQ(log_.PendingCount(), 0u);
  log_.Save();
  EXPECT_EQ(LogRows().size(), 1u);
}

TEST_F(LogFactoryTest, SaveWithoutEntriesTouchesNoTable) {
  // Both would fail at the first statement.
  log_.SetLogDataBase(std::make_shared<MissingLogTable>());
  EXPECT_NO_THROW(log_.Save());
  // With nothing pending, Save must return before it uses the connection, or the null pointer
  // would be used.
  log_.SetConnection(nullptr);
  EXPECT_NO_THROW(log_.Save());
}

// Each extra field brings its table, and its label is looked up there: HORA_ORA becomes "Horário"
// through agendamento_hora, not through the query's table. texto_FTR has no description, so it
// keeps its name as spelled, is still known as a text area, and its empty value is logged as "Em
// branco".
TEST_F(LogFactoryTest, ExtraFieldsComeFirstWithTheirTablesDescriptions) {
  db::Query query(&connection_);
  query.Open("select id_age from agendamento where id_age = " + std::to_string(StoreSchedule("backup")));
  const std::vector<LogField> fields = {
      {"STATUS_AGE", "2", "agendamento"}, {"texto_FTR", "", "agendamento"}, {"HORA_ORA", "10:00", "agendamento_hora"}};
  log_.AddLog(ActionLog::kDelete, kMoment, query, &fields);
  log_.Save();

  const std::vector<LogRow> rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].texto["alteracoes"],
            Json::array({Logged("Situação", "2"), Logged("texto_FTR", "Em branco", true), Logged("Horário", "10:00"),
                         Logged("Código", Scalar("select id_age from agendamento"))}));
}

// A label is looked up by the name the field has in the query, not by the column behind it: id_age
// renamed "Id" is logged as "Id" and not as "Código".
TEST_F(LogFactoryTest, LabelsAndTextAreasFollowTheFieldNames) {
  const std::int64_t id = StoreSchedule("backup");
  db::Query query(&connection_);
  // Aliases rename the fields: the dictionary knows none of these names, and one of them is a text area.
  query.Open(
      "select id_age as \"Id\", descricao_age as \"Texto_Ftr\", callback_age as \"CALLBACK\", "
      "upper(descricao_age) as DESCRICAO_CALCULADA from agendamento where id_age = " +
      std::to_string(id));
  log_.AddLog(ActionLog::kDelete, kMoment, query, nullptr);
  log_.Save();

  const std::vector<LogRow> rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  // The computed column comes from no table column and is left out.
  EXPECT_EQ(rows[0].texto["alteracoes"],
            Json::array({Logged("Id", std::to_string(id)), Logged("Texto_Ftr", "backup", true),
                         Logged("CALLBACK", "http://x/backup")}));
}

TEST_F(LogFactoryTest, TableNamedThroughTheMacroIsTheMacrosValue) {
  const std::int64_t id = StoreSchedule("backup");
  db::Query query(&connection_);
  // The table's name is not in the statement's text but in the macro, so the collector has to take
  // the value put in its place. It is stored in capitals although the macro was set in small
  // letters.
  query.Sql().SetText("select t.id_age, t.descricao_age from &TABELA t where t.id_age = :id");
  query.MacroByName("TABELA").SetValue("agendamento");
  query.ParamByName("id").SetValue(db::Value::LargeInt(id));
  query.Open();
  log_.AddLog(ActionLog::kDelete, kMoment, query, nullptr);
  log_.Save();

  const std::vector<LogRow> rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tabela, db::Value::String("AGENDAMENTO"));
  EXPECT_EQ(rows[0].texto["alteracoes"],
            Json::array({Logged("Código", std::to_string(id)), Logged("Descrição", "backup")}));
}

TEST_F(LogFactoryTest, LoginAndLogoutAreWrittenAtOnce) {
  // The query is never opened: a login or logout describes no row, so AddLog must not read fields
  // or a table name from it.
  db::Query query(&connection_);
  for (const ActionLog action : {ActionLog::kLogin, ActionLog::kLogout}) {
    log_.AddLog(action, kMoment, query, nullptr);
    EXPECT_EQ(log_.PendingCount(), 0u);
  }
  const std::vector<LogRow> rows = LogRows();
  ASSERT_EQ(rows.size(), 2u);
  // The codes are written out as numbers because they are stored in the table, so renumbering the
  // enumeration would change the meaning of existing rows.
  const struct {
    ActionLog action;
    int code;
  } expected[] = {{ActionLog::kLogin, 4}, {ActionLog::kLogout, 5}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].texto, Header(expected[i].action));
    EXPECT_EQ(rows[i].acao, db::Value::Integer(expected[i].code));
    EXPECT_TRUE(rows[i].tabela.IsNull());
    EXPECT_EQ(rows[i].usuario, "ana");
    EXPECT_EQ(rows[i].data, (db::Date{2024, 3, 4}));
  }
}

// The map hands over its parameters sorted by name: fields, limit, sort. "fields" is split into
// one change for each filter, in any letter case of its name, as the second call shows with
// "FIELDS"; the others are logged as they are, an empty one as "Em branco".
TEST_F(LogFactoryTest, ParameterSetIsWrittenAtOnceWithAKeyOfItsOwn) {
  const std::map<std::string, std::string> params = {
      {"fields", "status_age,eq,1;descricao_age,c,x"}, {"limit", "10"}, {"sort", ""}};
  const std::int64_t first = log_.LogParams(ActionLog::kSQL, kMoment, params);
  const std::int64_t second = log_.LogParams(ActionLog::kSQL, kMoment, {{"FIELDS", "id_age,gap,1,9"}});
  // With no other writer in between, two calls take neighbouring keys, so each call used up
  // exactly one.
  EXPECT_EQ(second, first + 1);

  const std::vector<LogRow> rows = LogRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(
      rows[0].texto,
      Document(ActionLog::kSQL, Json::array({Logged("status_age", "Igual 1"), Logged("descricao_age", "Que contenha x"),
                                             Logged("limit", "10"), Logged("sort", "Em branco")})));
  EXPECT_EQ(rows[1].texto["alteracoes"], Json::array({Logged("id_age", "Intervalo 1, 9")}));
  EXPECT_EQ(rows[0].acao, db::Value::Integer(6));
  EXPECT_TRUE(rows[0].tabela.IsNull());
  // LastLog keeps the latest document only, so after two calls it is equal to the second row.
  EXPECT_EQ(Json::parse(log_.LastLog()), rows[1].texto);
  EXPECT_EQ(log_.PendingCount(), 0u);
}

// Save compares the rows written with the entries it holds: the append writes one row and the
// delete none, hence 1 of 2. As the caller started no transaction, Save undoes its own, and both
// entries stay pending, including the one that had been written.
TEST_F(LogFactoryTest, ShortWriteRaisesAndLeavesNothing) {
  const std::int64_t id = StoreSchedule("backup");
  db::Query query(&connection_);
  query.Open("select id_age, descricao_age from agendamento where id_age = " + std::to_string(id));
  log_.SetLogDataBase(std::make_shared<NoDeletesLogTable>());
  log_.AddLog(ActionLog::kAppend, kMoment, query, nullptr);
  log_.AddLog(ActionLog::kDelete, kMoment, query, nullptr);
  try {
    log_.Save();
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "O log de alteração gravou 1 de 2 registros.");
  }
  EXPECT_TRUE(LogRows().empty());
  EXPECT_EQ(log_.PendingCount(), 2u);
  EXPECT_FALSE(connection_.InTransaction());
}

// When the caller has started the transaction, a failing Save raises its error but neither commits
// nor rolls back; that remains the caller's decision.
TEST_F(LogFactoryTest, FailedWriteInTheCallersTransactionIsUndoneWithIt) {
  LogFactory other;  // a second module's collector on the same connection, saved in the same transaction
  other.SetLogDataBase(LogImpl::New()).SetDataDictionary(dictionary_).SetConnection(&connection_);
  UserLog long_login = Ana();
  long_login.user_name = std::string(101, 'a');  // one more than the column holds
  other.SetUser(long_login);

  connection_.StartTransaction();
  db::Query query(&connection_);
  // Stored inside the open transaction, so the schedule has to vanish with the rollback too, and
  // the count at the end must be 0.
  query.Open("select id_age, descricao_age from agendamento where id_age = " + std::to_string(StoreSchedule("x")));
  log_.AddLog(ActionLog::kDelete, kMoment, query, nullptr);
  other.AddLog(ActionLog::kDelete, kMoment, query, nullptr);
  // This write succeeds before the other one fails, so the empty log at the end shows that the
  // rollback takes back finished writes as well.
  log_.Save();
  EXPECT_THROW(other.Save(), db::DatabaseError);
  ASSERT_TRUE(connection_.InTransaction());
  connection_.Rollback();

  EXPECT_TRUE(LogRows().empty());
  EXPECT_EQ(ScheduleCount(), "0");
}

}  // namespace
}  // namespace changelog
