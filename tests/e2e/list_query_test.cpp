// The query language of the three list routes through the real host, on fresh databases: what a client writes that a
// column cannot take, that names no column of the list, or that costs more than a request may, is answered 400 with
// a text naming the parameter; the engines never see it. A page past the last row is empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/db_fixture.h"
#include "support/host_process.h"
#include "support/repeated.h"

namespace {

using Json = nlohmann::ordered_json;
using e2e::HttpRequest;
using e2e::HttpResponse;

constexpr const char* kApi = "/quorvane/api";

class ListQuery : public ::testing::Test {
 protected:
  ListQuery() : host_(Options()) {
    manager_.AddConnectionDef("Agendamento", db_.Definition(support::TestDatabase::kAgendamento));
    Execute(
        "insert into agendamento (id_age, descricao_age, callback_age) values (1, 'Relatório', 'http://127.0.0.1:9/')");
    Execute("insert into agendamento_log (id_log, texto_log) values (11, 'Erro: 500 no destino')");
    Execute(
        "insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe, status_http_exe, id_log_exe) "
        "values (1, 1, timestamp '2026-03-02 14:00:00', 'falhou', 500, 11)");
    Execute(
        "insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe, status_http_exe) "
        "values (21, 1, timestamp '2026-03-02 14:01:00', 'respondido', 200)");
  }

  e2e::HostOptions Options() {
    e2e::HostOptions options = e2e::ModuleOptions(db_.WriteSetupFile());
    // The executions lie months back: the history upkeep that a host runs at its start must not remove them while
    // the test reads them.
    options.environment = {
        {"QUORVANE_SCHEDULER", "off"}, {"QUORVANE_TOKEN_KEY", key_}, {"QUORVANE_HISTORY_RETENTION_DAYS", "0"}};
    options.token_minter = e2e::MinterFor(key_);
    return options;
  }

  void Execute(const std::string& sql) {
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    query.Sql().SetText(sql);
    query.ExecSQL();
  }

  HttpResponse Get(const std::string& target) {
    HttpRequest request("GET", kApi + target);
    request.Header("Authorization", "Bearer " + host_.Token("maria"));
    return host_.Send(request);
  }

  std::string key_ = e2e::NewTokenKey();
  support::DbFixture db_;
  db::ConnectionManager manager_;
  e2e::HostProcess host_;
};

struct Case {
  std::string target;
  int status;
  // A 400's message; a 200's number of rows in "data" and "records", as "rows/records".
  std::string expected;
};

// `count` times `letter`, which may be a character written as it goes in a query string.
std::string Letters(size_t count, const std::string& letter = "a") {
  std::string letters;
  for (size_t i = 0; i < count; ++i)
    letters += letter;
  return letters;
}

std::string Unknown(const std::string& parameter, const std::string& field) {
  return "Campo desconhecido no parâmetro " + parameter + ": " + field;
}

TEST_F(ListQuery, ClientMistakesAre400NamingTheParameterAndLatePagesAreEmpty) {
  const std::string history[] = {"/execucoes", "/agendamentos/1/execucoes"};
  std::vector<Case> cases;
  for (const std::string& list : history) {
    const std::vector<Case> of_history = {
        // A value longer than its column: the engine would fail to bind it.
        {list + "?fields=estado_exe,eq," + Letters(11), 400,
         "Valor longo demais no parâmetro fields: estado_exe aceita no máximo 10 caracteres"},
        {list + "?fields=estado_exe,seq,falhou," + Letters(6, "%C3%A9"), 200, "1/1"},
        {list + "?fields=estado_exe,c," + Letters(11, "%C3%A9"), 400,
         "Valor longo demais no parâmetro fields: estado_exe aceita no máximo 10 caracteres"},
        // Month and year of what holds no date; a word that is no keyword.
        {list + "?fields=estado_exe,yeq,2026", 400,
         "A condição yeq do parâmetro fields exige um campo de data: estado_exe"},
        {list + "?fields=id_exe,MEQ,3", 400, "A condição meq do parâmetro fields exige um campo de data: id_exe"},
        {list + "?fields=horario_exe,yeq,2026;horario_exe,meq,3", 200, "2/2"},
        {list + "?fields=estado_exe,in,falhou", 400, "Condição desconhecida no parâmetro fields: in"},
        // Bytes that are no UTF-8.
        {list + "?fields=estado_exe,eq,%ff%fe", 400, "O parâmetro fields deve ser texto em UTF-8"},
        {list + "?fields=texto_log,c,%ff%fe", 400, "O parâmetro fields deve ser texto em UTF-8"},
        {list + "?sort=estado_exe%ff", 400, "O parâmetro sort deve ser texto em UTF-8"},
        // Names too long for any column of the engines.
        {list + "?sort=" + Letters(32), 400, Unknown("sort", Letters(32))},
        {list + "?sort=" + Letters(64) + ",desc", 400, Unknown("sort", Letters(64))},
        {list + "?fields=" + Letters(64) + ",eq,1", 400, Unknown("fields", Letters(64))},
        // Names that are not columns of the list, however an engine would resolve them.
        {list + "?fields=age.id_age,eq,1", 400, Unknown("fields", "age.id_age")},
        {list + "?fields=lg.ctid,nnull", 400, Unknown("fields", "lg.ctid")},
        {list + "?fields=x.estado_exe,eq,falhou", 400, Unknown("fields", "x.estado_exe")},
        {list + "?fields=session_user,eq,qv", 400, Unknown("fields", "session_user")},
        {list + "?fields=current_catalog,eq,agendamento", 400, Unknown("fields", "current_catalog")},
        {list + "?fields=current_schema,eq,public", 400, Unknown("fields", "current_schema")},
        {list + "?fields=ctid,nnull", 400, Unknown("fields", "ctid")},
        {list + "?fields=current_user,eq,SYSDBA", 400, Unknown("fields", "current_user")},
        {list + "?fields=current_role,nnull", 400, Unknown("fields", "current_role")},
        {list + "?fields=current_connection,gt,0", 400, Unknown("fields", "current_connection")},
        {list + "?fields=current_transaction,gt,0", 400, Unknown("fields", "current_transaction")},
        {list + "?fields=rdb$db_key,nnull", 400, Unknown("fields", "rdb$db_key")},
        {list + "?sort=session_user", 400, Unknown("sort", "session_user")},
        {list + "?sort=upper(estado_exe)", 400, Unknown("sort", "upper(estado_exe)")},
        {list + "?fields=exe.estado_exe,eq,falhou&sort=lg.texto_log,desc", 200, "1/1"},
        // A pattern on a number compares its digits, in the count as in the page.
        {list + "?fields=id_exe,c,1", 200, "2/2"},
        {list + "?fields=status_http_exe,begin,5", 200, "1/1"},
        // Pages past the last row.
        {list + "?offset=9223372036854775807", 200, "0/2"},
        {list + "?offset=9223372036854775806&limit=1000", 200, "0/2"},
        {list + "?offset=2", 200, "0/2"},
        // Conditions on the run log's text are few.
        {list + "?fields=" + support::Repeated("texto_log,c,o", 10, ';'), 200, "1/1"},
        {list + "?fields=" + support::Repeated("texto_log,c,o", 11, ';'), 400,
         "O parâmetro fields aceita no máximo 10 filtros em texto_log"},
        {list + "?fields=texto_log,nnull;" + support::Repeated("lg.texto_log,nc,x", 10, ';'), 400,
         "O parâmetro fields aceita no máximo 10 filtros em lg.texto_log"},
    };
    cases.insert(cases.end(), of_history.begin(), of_history.end());
  }
  const std::vector<Case> of_schedules = {
      {"/agendamentos?fields=descricao_age,eq," + Letters(101), 400,
       "Valor longo demais no parâmetro fields: descricao_age aceita no máximo 100 caracteres"},
      {"/agendamentos?fields=descricao_age,eq," + Letters(100), 200, "0/0"},
      {"/agendamentos?fields=age.descricao_age,gap,A," + Letters(101, "z"), 400,
       "Valor longo demais no parâmetro fields: age.descricao_age aceita no máximo 100 caracteres"},
      {"/agendamentos?fields=id_age,yeq,2026", 400,
       "A condição yeq do parâmetro fields exige um campo de data: id_age"},
      {"/agendamentos?fields=descricao_age,xx,1", 400, "Condição desconhecida no parâmetro fields: xx"},
      {"/agendamentos?fields=descricao_age,c,%ff%fe", 400, "O parâmetro fields deve ser texto em UTF-8"},
      {"/agendamentos?sort=" + Letters(32), 400, Unknown("sort", Letters(32))},
      {"/agendamentos?fields=age.id_age,eq,1", 200, "1/1"},
      {"/agendamentos?fields=exe.id_exe,eq,1", 400, Unknown("fields", "exe.id_exe")},
      {"/agendamentos?fields=session_user,eq,qv", 400, Unknown("fields", "session_user")},
      {"/agendamentos?fields=ctid,nnull", 400, Unknown("fields", "ctid")},
      {"/agendamentos?sort=ctid,desc", 400, Unknown("sort", "ctid")},
      {"/agendamentos?fields=id_age,c,1", 200, "1/1"},
      {"/agendamentos?offset=9223372036854775807", 200, "0/1"},
  };
  cases.insert(cases.end(), of_schedules.begin(), of_schedules.end());

  for (const Case& c : cases) {
    const std::string shown = c.target.substr(0, 120);
    const HttpResponse answer = Get(c.target);
    EXPECT_EQ(answer.status, c.status) << shown << ": " << answer.body;
    if (answer.status != c.status) continue;
    const Json body = Json::parse(answer.body);
    if (c.status == 400) {
      EXPECT_EQ(body, Json({{"error", c.expected}})) << shown;
    } else {
      EXPECT_EQ(std::to_string(body["data"].size()) + "/" + body["records"].dump(), c.expected) << shown;
    }
  }
}

}  // namespace
