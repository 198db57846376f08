// The service bases through the schedule service, on real databases: the writes with their audit columns,
// required-field checks and change log in one transaction, and the ways a write can fail.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "api/agendamentos/service_agendamento.h"
#include "api/answers.h"
#include "framework/service_base.h"
#include "platform/clock/format.h"
#include "platform/db/database_error.h"
#include "platform/status/status.h"
#include "platform/text/text.h"
#include "support/deployment_credentials.h"
#include "support/schedule_data_sets.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;
using api::ServiceAgendamento;

// Compared letter for letter with what() in AFailureWithoutATextIsStillReportedAndUndone, so a
// change of the wording has to be made here too.
constexpr const char* kUnexplained = "Não foi possível gravar as alterações: o banco de dados não informou o motivo.";

// A body that passes the dictionary checks; the tests then spoil or drop single keys. The two
// entries of "horarios" become two rows of agendamento_hora, which is why an insert is expected to
// count "2" times and, for a logged user, 1 + 2 = 3 change-log rows.
Json Schedule(const std::string& descricao) {
  return {{"descricao_age", descricao},
          {"callback_age", "http://127.0.0.1:1/cb"},
          {"status_age", 1},
          {"verbo_http_age", 0},
          {"horarios", Json::array({{{"hora_ora", "10:00:00.000"}}, {{"hora_ora", "18:30:00.000"}}})}};
}

// The messages of an envelope, joined, for failure output and comparisons.
std::string Text(const response::Response& response) {
  // A valid response gives the empty string, so Text() can be streamed after an expectation
  // whatever the outcome.
  return response.IsValid() ? std::string() : response.ToString();
}

// A schedule service whose register query fails every row it writes with an exception that says nothing.
class SilentFailureService : public ServiceAgendamento {
 public:
  SilentFailureService(Key key, const data::ConnectionFactory& factory) : ServiceAgendamento(key, factory) {
    // What is thrown is a plain std::runtime_error, not a database error, yet the test catches
    // db::DatabaseError: the apply has to convert the exception and, finding no text in it, supply
    // one.
    QryCadastro().SetUpdateRecord([](db::DataSet&, db::UpdateRequest) { throw std::runtime_error(""); });
  }
};

class ServiceBaseTest : public support::ScheduleDbTest {
 protected:
  // The lambda reads setup_file_ through `this` each time the factory asks for the path, so the
  // factory must not outlive the fixture.
  ServiceBaseTest() : factory_([this] { return setup_file_; }, manager_, support::DeploymentCredentials()) {}

  // A request of `user` (with claims) or an anonymous one; it must outlive the services made on it.
  web::Request& MakeRequest(const std::optional<std::string>& user, std::string target = "/agendamentos") {
    // Each request sits behind its own unique_ptr, so the returned reference stays valid when a
    // later call makes the vector grow.
    auto& request = requests_.emplace_back(std::make_unique<web::Request>(
        web::Request::Fields{"POST", std::move(target), "HTTP/1.1", {{"authorization", "Bearer x.y.z"}}, "", "::1"}));
    // Without a user no session is set at all. That is the state the tests call "without payload":
    // no login in the audit columns, no dictionary messages and no change log.
    if (user) {
      // Several claims come back in expectations: "user" in the audit columns, "name" and
      // "x-hostname" in the log document as usuarioSistema and computador, and "x-exercicio" as
      // Exercicio().
      request->SetSession(Json{{"user", *user},
                               {"name", "Maria da Silva"},
                               {"x-hostip", "10.0.0.9"},
                               {"x-hostname", "estacao-9"},
                               {"x-hostusername", "msilva"},
                               {"x-exercicio", 2031}});
    }
    return *request;
  }

  // S lets a test put a subclass such as SilentFailureService in place of the real service.
  // Passing std::nullopt as the user makes the service anonymous; each call gets a request of its
  // own.
  template <typename S = ServiceAgendamento>
  std::unique_ptr<S> Service(const std::optional<std::string>& user = "maria", std::string target = "/agendamentos") {
    return ServiceBase::Create<S>(factory_, api::ContextOf(MakeRequest(user, std::move(target))));
  }

  // Prepares a row for tests of other operations. It writes anonymously so that no change-log row
  // arises, and LogRows() then shows just what the operation under test logged. The new key is
  // read from the register query, which still stands on the inserted record after Append.
  std::int64_t Insert(const std::string& descricao) {
    auto service = Service(std::nullopt);
    const response::Response result = service->Append(Schedule(descricao));
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
    // only in functions that return void.
    EXPECT_TRUE(result.IsValid()) << Text(result);
    return service->QryCadastro().FieldByName("ID_AGE").AsLargeInt();
  }

  // The change-log rows, in order: action, table and document.
  struct LogRow {
    // As the tests expect it: 0 for an insert, 1 for an update, 2 for a delete.
    int acao;
    std::string tabela;
    std::string usuario;
    // The parsed document. Its "alteracoes" array has one entry per logged column: "valor" alone
    // for an insert or for the key, "valor" with "novo" for a column that an update changed.
    Json texto;
  };
  std::vector<LogRow> LogRows() {
    // A connection of its own rather than the service's, so the rows read here are those that were
    // committed.
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    query.Open("select acao_log, tabela_log, usuario_log, texto_log from agendamento_log order by id_log");
    std::vector<LogRow> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      // Json::parse throws on malformed text, so a log row that is not JSON fails the calling test
      // by itself.
      rows.push_back({query.Fields(0).AsInteger(), query.Fields(1).AsString(), query.Fields(2).AsString(),
                      Json::parse(query.Fields(3).AsString())});
    }
    return rows;
  }

  // Writes the setup file while the fixture is being constructed. Being declared before factory_,
  // the path is already set when the factory receives its locator.
  std::filesystem::path setup_file_ = db_.WriteSetupFile();
  data::ConnectionFactory factory_;
  // Owns the requests until the fixture goes. The services are locals of the test bodies and are
  // destroyed before that, which keeps the rule stated at MakeRequest.
  std::vector<std::unique_ptr<web::Request>> requests_;
};

TEST_F(ServiceBaseTest, AppendStoresTheScheduleWithItsTimesAuditColumnsAndChangeLog) {
  auto service = Service();
  Json body = Schedule("Backup");
  body["id_age"] = 999;             // read-only: never taken from a body
  body["url_valida_age"] = true;    // read-only too
  body["login_inc_age"] = "outro";  // the audit fill decides
  const response::Response result = service->Append(body);
  ASSERT_TRUE(result.IsValid()) << Text(result);

  // The key comes from the database side, not from the 999 in the body, and can be read back from
  // the register query once Append has succeeded.
  const std::int64_t id = service->QryCadastro().FieldByName("ID_AGE").AsLargeInt();
  EXPECT_NE(id, 999);
  EXPECT_GT(id, 0);
  const std::string key = std::to_string(id);
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora where id_age_ora = " + key), "2");
  EXPECT_EQ(Scalar("select login_inc_age from agendamento where id_age = " + key), "maria");
  // The coalesce accepts null as well as false: both show that the true from the body was not
  // stored.
  EXPECT_EQ(Scalar("select coalesce(url_valida_age, false) from agendamento where id_age = " + key), "false");
  EXPECT_EQ(
      Scalar("select case when dta_inc_age is null then 'null' else 'set' end from agendamento where id_age = " + key),
      "set");
  // An insert fills only the "inc" pair of audit columns. The expression yields 'null' only when
  // both "alt" columns are null, so either one being filled fails the test.
  EXPECT_EQ(
      Scalar(
          "select case when login_alt_age is null and dta_alt_age is null then 'null' else 'set' end from agendamento "
          "where id_age = " +
          key),
      "null");

  const auto rows = LogRows();
  ASSERT_EQ(rows.size(), 3u);  // the schedule and its two times
  EXPECT_EQ(rows[0].acao, 0);
  EXPECT_EQ(rows[0].tabela, "AGENDAMENTO");
  EXPECT_EQ(rows[0].usuario, "maria");
  EXPECT_EQ(rows[1].tabela, "AGENDAMENTO_HORA");
  // The first row belongs to the schedule itself; the rows of its times follow it.
  const Json& document = rows[0].texto;
  EXPECT_EQ(document["computador"], "estacao-9");
  EXPECT_EQ(document["usuarioSistema"], "Maria da Silva");
  bool key_logged = false;
  // An insert has no earlier value to set against a new one, so no entry may carry "novo". The key
  // is searched for instead of being expected at a fixed position, and it is compared as text
  // because values are logged as strings.
  for (const Json& change : document["alteracoes"]) {
    EXPECT_FALSE(change.contains("novo"));
    if (change["valor"] == key) key_logged = true;
  }
  EXPECT_TRUE(key_logged) << document.dump();
  EXPECT_EQ(service->Exercicio(), 2031);
}

TEST_F(ServiceBaseTest, RequiredRulesOfTheDictionaryComeBackAsMessagesAndNothingIsStored) {
  auto service = Service();
  // Two ways of lacking a value, an empty string and an absent key. Both messages must come back
  // from one Append, so the check may not stop at the first field it refuses.
  Json body = Schedule("");
  body.erase("callback_age");
  const response::Response result = service->Append(body);
  ASSERT_FALSE(result.IsValid());
  EXPECT_NE(Text(result).find("Informe a descrição do agendamento."), std::string::npos) << Text(result);
  EXPECT_NE(Text(result).find("Informe a URL de callback do agendamento."), std::string::npos) << Text(result);
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
  EXPECT_TRUE(LogRows().empty());
}

TEST_F(ServiceBaseTest, WithoutPayloadThereIsNoDictionaryCheckNoChangeLogAndNoUser) {
  auto service = Service(std::nullopt);
  Json body = Schedule("Sem usuário");
  // The same kind of body that is checked and logged for a user is stored here without either.
  ASSERT_TRUE(service->Append(body).IsValid());
  const std::string key = std::to_string(service->QryCadastro().FieldByName("ID_AGE").AsLargeInt());
  // The coalesce turns a null into the text 'null', so that Scalar has a string to compare.
  EXPECT_EQ(Scalar("select coalesce(login_inc_age, 'null') from agendamento where id_age = " + key), "null");
  EXPECT_TRUE(LogRows().empty());

  // With no dictionary check to stop it, the record reaches the database, whose refusal still
  // comes back as an invalid response and not as an exception. The test relies on the column name
  // being in that text, in either letter case.
  body.erase("descricao_age");
  const response::Response missing = Service(std::nullopt)->Append(body);
  ASSERT_FALSE(missing.IsValid());
  // The database's own refusal, not a dictionary message.
  EXPECT_EQ(Text(missing).find("Informe"), std::string::npos) << Text(missing);
  EXPECT_TRUE(text::ContainsIgnoreCase(Text(missing), "DESCRICAO_AGE")) << Text(missing);
}

TEST_F(ServiceBaseTest, UpdateKeepsTheInsertAuditValuesAndLogsOnlyWhatChanged) {
  const std::int64_t id = Insert("Antes");
  // Insert() was anonymous and left login_inc_age null. Known values are put in directly, so an
  // update that refilled or cleared them would be noticed.
  Exec("update agendamento set login_inc_age = 'criador', dta_inc_age = '2020-01-02 03:04:05' where id_age = " +
       std::to_string(id));
  auto service = Service();
  // Update changes the record that GetById has opened, so the order of these two calls matters.
  ASSERT_FALSE(service->GetById(std::to_string(id), true).IsEmpty());
  // The body tries to replace both insert audit values; neither "intruso" nor the 1999 date may
  // reach the table.
  const response::Response result = service->Update(
      Json{{"descricao_age", "Depois"}, {"login_inc_age", "intruso"}, {"dta_inc_age", "1999-01-01T00:00:00.000Z"}});
  ASSERT_TRUE(result.IsValid()) << Text(result);
  const std::string key = std::to_string(id);
  // One string checks three columns at once. In SQL a null operand makes the whole concatenation
  // null, so a missing login_alt_age would fail the comparison too.
  EXPECT_EQ(
      Scalar("select descricao_age || '|' || login_inc_age || '|' || login_alt_age from agendamento where id_age = " +
             key),
      "Depois|criador|maria");
  EXPECT_EQ(Scalar("select dta_inc_age from agendamento where id_age = " + key), "2020-01-02 03:04:05");
  EXPECT_EQ(
      Scalar("select case when dta_alt_age is null then 'null' else 'set' end from agendamento where id_age = " + key),
      "set");

  const auto rows = LogRows();
  // Insert() logged nothing and the times were not touched, which leaves the single row of the
  // schedule's update.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].acao, 1);
  EXPECT_EQ(rows[0].tabela, "AGENDAMENTO");
  const Json& changes = rows[0].texto["alteracoes"];
  // Two entries: the key, which identifies the record, and descricao_age. The update also wrote
  // login_alt_age and dta_alt_age, but audit columns are not listed. The size is asserted first
  // because the lines below index the array.
  ASSERT_EQ(changes.size(), 2u) << changes.dump();
  EXPECT_EQ(changes[0]["valor"], key);  // the key, with its value only
  EXPECT_FALSE(changes[0].contains("novo"));
  EXPECT_EQ(changes[1]["valor"], "Antes");
  EXPECT_EQ(changes[1]["novo"], "Depois");

  // A change of nothing but the audit columns leaves no row.
  auto again = Service();
  // A new service opens the same record and updates it with an empty body. The count stays at the
  // 1 row left by the first update.
  again->GetById(key, true);
  ASSERT_TRUE(again->Update(Json::object()).IsValid());
  EXPECT_EQ(LogRows().size(), 1u);
}

TEST_F(ServiceBaseTest, DeleteRemovesTheScheduleWithItsTimesAndLogsIt) {
  const std::int64_t id = Insert("Apagar");
  auto service = Service();
  // Delete takes no key: it removes the record that was opened here.
  service->GetById(std::to_string(id), true);
  const response::Response result = service->Delete();
  ASSERT_TRUE(result.IsValid()) << Text(result);
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), "0");
  const auto rows = LogRows();
  // Two times went as well, yet there is one row: unlike an insert, which logs the schedule and
  // each time, the delete logs the schedule alone.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].acao, 2);
}

TEST_F(ServiceBaseTest, DeleteOfAReferencedScheduleNamesTheReferringTable) {
  // The foreign key has no "on delete" clause, so the database refuses to delete a schedule that a
  // note refers to.
  Exec(
      "create table agendamento_nota (id_not integer not null primary key, id_age_not bigint not null "
      "references agendamento (id_age))");
  const std::int64_t id = Insert("Referenciado");
  Exec("insert into agendamento_nota (id_not, id_age_not) values (1, " + std::to_string(id) + ")");

  struct Case {
    std::optional<std::string> user;
    std::string expected;
  };
  // The same refusal seen by both kinds of caller: a logged user gets a sentence naming the
  // referring table, an anonymous one the database's own text. The comparison ignores case because
  // Firebird folds unquoted names to upper case and PostgreSQL to lower case.
  for (const Case& c : {Case{"maria",
                             "Não é possível excluir este registro, pois ele está relacionado com a(o) "
                             "\"agendamento_nota\" do sistema."},
                        Case{std::nullopt, "foreign key"}}) {
    auto service = Service(c.user);
    service->GetById(std::to_string(id), true);
    const response::Response result = service->Delete();
    ASSERT_FALSE(result.IsValid());
    EXPECT_TRUE(text::ContainsIgnoreCase(Text(result), c.expected)) << Text(result);
  }
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "1");
  // The times must survive as well: a refused delete may not leave a schedule stripped of its
  // details.
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), "2");
  // Insert() logs nothing, so an entry here could only come from one of the refused deletes.
  EXPECT_TRUE(LogRows().empty());
}

TEST_F(ServiceBaseTest, AnArrayIsStoredWholeOrNotAtAll) {
  // Valid but for one required field; it is placed between two good schedules below.
  Json second = Schedule("Segundo");
  second.erase("callback_age");
  struct Case {
    const char* name;
    // An array_t rather than a Json, so that the braces of the last case mean an empty array; an
    // empty-braced Json would be null.
    Json::array_t array;
    std::string expected;  // empty: success
    const char* stored;
  };
  // The faulty element stands in the middle, so a service that kept the good ones would leave 1 or
  // 2 rows instead of 0. An empty array counts as a success that stores nothing.
  const Case cases[] = {
      {"all valid", {Schedule("Um"), Schedule("Dois"), Schedule("Três")}, "", "3"},
      {"second lacks a required field", {Schedule("Um"), second, Schedule("Três")}, "Informe a URL", "0"},
      {"second is not an object", {Schedule("Um"), Json("texto"), Schedule("Três")}, "não é um objeto", "0"},
      {"empty", {}, "", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case counts from zero; without this the three schedules of the first case would still
    // be there in the second.
    Exec("delete from agendamento");
    auto service = Service();
    const response::Response result = service->Append(c.array);
    EXPECT_EQ(result.IsValid(), c.expected.empty()) << Text(result);
    // An empty `expected` is found at position 0 of any text, so for the successful cases the
    // check above is the one that decides.
    EXPECT_NE(Text(result).find(c.expected), std::string::npos) << Text(result);
    // A transaction the service began itself must be closed on success and on failure alike.
    EXPECT_FALSE(service->GetConnection().InTransaction());
    EXPECT_EQ(Scalar("select count(*) from agendamento"), c.stored);
  }
}

TEST_F(ServiceBaseTest, AnApplyInTheCallersTransactionLeavesItToTheCaller) {
  auto service = Service();
  // Begun before Append, so the service finds a transaction already open, joins it and must
  // neither commit nor roll it back.
  service->GetConnection().StartTransaction();
  ASSERT_TRUE(service->Append(Schedule("Pendente")).IsValid());
  EXPECT_TRUE(service->GetConnection().InTransaction());
  // The rollback takes back the schedule and its change log together, which shows that both were
  // written inside the caller's transaction.
  service->GetConnection().Rollback();
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
  EXPECT_TRUE(LogRows().empty());
}

TEST_F(ServiceBaseTest, AChangeLogThatCannotBeSavedUndoesTheChange) {
  // Action codes are 0, 1 and 2, so the constraint refuses any log row: an insert logs 0, and 0 <
  // 0 is false. The table is still empty here, so the constraint can be added.
  Exec("alter table agendamento_log add constraint ck_sem_log check (acao_log < 0)");
  const response::Response result = Service()->Append(Schedule("Sem log"));
  ASSERT_FALSE(result.IsValid());
  // rfind with position 0 matches only at the start of the text. What follows the prefix is the
  // database's message, which depends on the engine and is not compared.
  EXPECT_EQ(Text(result).rfind("Não foi possível salvar o log de aleração. O seguinte erro ocorreu: ", 0), 0u)
      << Text(result);
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
}

// A failure that is not the client's data breaking a rule is raised, for the web layer to answer 500 and log; one
// without a text is still told, and undone.
TEST_F(ServiceBaseTest, AFailureWithoutATextIsStillReportedAndUndone) {
  auto service = Service<SilentFailureService>();
  try {
    service->Append(Schedule("Silencioso"));
    // ADD_FAILURE does not leave the test, so the state of the transaction and the tables is still
    // checked below.
    ADD_FAILURE() << "the failure was not raised";
  } catch (const db::DatabaseError& error) {
    EXPECT_EQ(std::string(error.what()), kUnexplained);
    // This flag tells the failure apart from broken constraints, which the other tests receive as
    // an invalid response.
    EXPECT_FALSE(error.BrokeARule());
  }
  // The exception left Append, but the rollback must have come first.
  EXPECT_FALSE(service->GetConnection().InTransaction());
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), "0");
}

TEST_F(ServiceBaseTest, GetByIdOfAMissingKeyLeavesTheRecordAndItsTimesOpenAndEmpty) {
  // With another schedule stored, an empty result can only come from the key, not from an empty
  // table.
  Insert("Outro");
  auto service = Service();
  db::Query& query = service->GetById("424242", true);
  EXPECT_TRUE(query.Active());
  EXPECT_TRUE(query.IsEmpty());
  // Asserted because the next lines index the first detail, the query of the times.
  ASSERT_EQ(query.Details().size(), 1u);
  EXPECT_TRUE(query.Details()[0]->Active());
  EXPECT_TRUE(query.Details()[0]->IsEmpty());
}

TEST_F(ServiceBaseTest, ListAllFiltersAndPagesWhileTheCountIgnoresThePage) {
  Insert("A");
  Insert("B");
  // All three start with status 1 from Schedule(). Setting the third to 0 leaves two that the
  // filter below can find.
  const std::int64_t inactive = Insert("C");
  Exec("update agendamento set status_age = 0 where id_age = " + std::to_string(inactive));
  struct Case {
    std::map<std::string, std::string> params;
    size_t rows;
    std::int64_t count;
  };
  // The filter "status_age,eq,1" keeps A and B. With a limit of 1 the page holds one row while the
  // count stays 2; with the count switched off both rows come and the count reads 0.
  const Case cases[] = {
      {{}, 3, 3},
      {{{"fields", "status_age,eq,1"}}, 2, 2},
      {{{"fields", "status_age,eq,1"}, {"limit", "1"}}, 1, 2},
      {{{"fields", "status_age,eq,1"}, {"ignore-recordcount", "s"}}, 2, 0},
  };
  for (const Case& c : cases) {
    // The switch is passed twice, among the parameters and in the request's target, because
    // IgnorarRecordCount depends on the target.
    auto service = Service("maria", "/agendamentos?ignore-recordcount=" +
                                        (c.params.contains("ignore-recordcount") ? std::string("S") : "N"));
    db::Query& list = service->ListAll(c.params, true);
    EXPECT_EQ(list.RecordCount(), c.rows);
    EXPECT_EQ(service->GetRecordCount(), c.count);
    // With the count switched off, the count query is never run.
    EXPECT_EQ(service->QryRecordCount().Active(), c.count != 0);
  }
}

TEST_F(ServiceBaseTest, TheFirstContextStaysAndGivesTheAccessToken) {
  auto service = Service("maria");
  // The second request differs only in its user. A replaced context would therefore show up as
  // "joao", while the token would look the same either way.
  service->SetContext(api::ContextOf(MakeRequest("joao")));
  EXPECT_EQ(service->GetContext()->LoggedUser(), "maria");
  // The token is the whole authorization header, scheme word included.
  EXPECT_EQ(service->GetAccessToken(), "Bearer x.y.z");
}

TEST_F(ServiceBaseTest, TheFiscalYearIsTheTokensWholeNumberOrTheCurrentYear) {
  // tm_year counts from 1900, hence the addition.
  const int current = clocks::LocalTime(std::chrono::system_clock::now()).tm_year + 1900;
  // Copies the usual claims of a logged user and replaces only the fiscal year, so nothing else in
  // the session can explain a different result.
  const auto service_for = [this](const Json& year) {
    web::Request& request = MakeRequest("maria");
    Json claims = *request.Session();
    claims["x-exercicio"] = year;
    request.SetSession(std::move(claims));
    return ServiceBase::Create<ServiceAgendamento>(factory_, api::ContextOf(request));
  };
  // A number, a numeric string and a string padded with blanks all give the year; a null claim
  // falls back to the current one.
  const std::pair<Json, int> accepted[] = {{2031, 2031}, {"2030", 2030}, {" 2029 ", 2029}, {nullptr, current}};
  for (const auto& [year, expected] : accepted)
    EXPECT_EQ(service_for(year)->Exercicio(), expected) << year;
  // A year that is no whole number of the integer's range would file the work under a year nobody chose.
  for (const Json& year : {Json("2031abc"), Json(""), Json(true), Json(2031.5), Json(99999999999)}) {
    try {
      // No call of Exercicio() is needed: the year is checked on the way to a service, so none
      // comes into being with a bad one. 99999999999, for instance, is whole but exceeds the
      // 2147483647 a 32-bit int can hold.
      service_for(year);
      ADD_FAILURE() << year << " was taken";
    } catch (const status::Error& error) {
      EXPECT_EQ(error.GetKind(), status::Kind::kInvalid) << year;
      // dump() writes the claim as JSON, so a string appears in the message with its quotes and an
      // empty one as "".
      EXPECT_EQ(std::string(error.what()), "Exercício inválido no token: " + year.dump());
    }
  }
}

TEST_F(ServiceBaseTest, IgnorarRecordCountReadsTheQueryParameter) {
  // Either letter case switches the count off; a missing parameter means the same as N.
  const std::pair<const char*, bool> cases[] = {
      {"/agendamentos?ignore-recordcount=S", true},
      {"/agendamentos?ignore-recordcount=s", true},
      {"/agendamentos?ignore-recordcount=N", false},
      {"/agendamentos", false},
  };
  for (const auto& [target, expected] : cases)
    EXPECT_EQ(Service("maria", target)->IgnorarRecordCount(), expected) << target;
}

}  // namespace
}  // namespace framework
