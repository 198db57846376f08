// The history routes in process, on a real database: the executions of every schedule and of one, with the list's
// query language on their columns (filters, ordering, paging, the records count), and one execution.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "api/agendamentos/service_agendamento.h"
#include "api/execucoes/execucao_controller.h"
#include "api/execucoes/service_execucao.h"
#include "framework/service_base_cadastro.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/json/name_case.h"
#include "platform/web/app.h"
#include "platform/web/http_exception.h"
#include "support/db_test.h"
#include "support/deployment_credentials.h"

namespace api {
namespace {

using Json = nlohmann::ordered_json;

// A service through which a route could write: any of the register's writes.
template <typename S>
concept Writes = requires(S& service, const Json& body) {
  service.Append(body);
}
|| requires(S& service, const Json& body) {
  service.Update(body);
}
|| requires(S& service) {
  service.Delete();
}
|| requires(S& service) {
  service.ApplyUpdates({}, nullptr);
};
// The history is only read: its service holds no write path that a route could reach by mistake.
static_assert(Writes<ServiceAgendamento>);
static_assert(!Writes<ServiceExecucao>);
static_assert(!std::is_base_of_v<framework::ServiceBaseCadastro, ServiceExecucao>);

class Collected : public web::BodyWriter {
 public:
  bool Text(std::string_view text) override {
    body_.append(text);
    return true;
  }
  const std::string& Body() const { return body_; }

 private:
  std::string body_;
};

// Two schedules and six executions of every state; two pairs share a slot, so that the key decides between them.
//   id  schedule  slot              state       status  run log
//   1   1         2024-01-10 08:00  respondido  200     "ok 1"
//   2   1         2024-02-10 08:00  falhou      500     "Erro: 500 no destino"
//   3   1         2024-02-11 08:00  ignorado    null    "anterior"
//   4   1         2024-03-01 08:00  perdido     null    none
//   5   2         2024-02-10 08:00  respondido  200     "ok 5"
//   6   2         2024-03-01 08:00  falhou      404     "Erro: 404"
class ExecucaoRoutesTest : public support::DbConnectionsTest {
 protected:
  ExecucaoRoutesTest() : factory_([this] { return setup_file_; }, manager_, support::DeploymentCredentials()) {
    json::SetNameCase(json::NameCase::kLower);  // as the start-up routes set it
    ExecucaoController::Registry(app_, factory_);
    app_.Listen();
    for (const int id : {1, 2}) {
      Exec("insert into agendamento (id_age, descricao_age, callback_age) values (" + std::to_string(id) +
           ", 'agenda', 'http://127.0.0.1:9/cb')");
    }
    const char* const kLogs[] = {"(11, 'ok 1')", "(12, 'Erro: 500 no destino')", "(13, 'anterior')", "(15, 'ok 5')",
                                 "(16, 'Erro: 404')"};
    for (const char* log : kLogs)
      Exec(std::string("insert into agendamento_log (id_log, texto_log) values ") + log);
    const char* const kExecutions[] = {
        "(1, 1, timestamp '2024-01-10 08:00:00', 'respondido', 200, 11)",
        "(2, 1, timestamp '2024-02-10 08:00:00', 'falhou', 500, 12)",
        "(3, 1, timestamp '2024-02-11 08:00:00', 'ignorado', null, 13)",
        "(4, 1, timestamp '2024-03-01 08:00:00', 'perdido', null, null)",
        "(5, 2, timestamp '2024-02-10 08:00:00', 'respondido', 200, 15)",
        "(6, 2, timestamp '2024-03-01 08:00:00', 'falhou', 404, 16)",
    };
    for (const char* execution : kExecutions) {
      Exec(std::string("insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe, status_http_exe, "
                       "id_log_exe) values ") +
           execution);
    }
    Exec(
        "update agendamento_exe set host_exe = 'maquina', pid_exe = 321, manual_exe = 1, usuario_exe = 'maria', "
        "reserva_exe = timestamp '2024-02-10 08:00:00.250', inicio_exe = timestamp '2024-02-10 08:00:00.500', "
        "fim_exe = timestamp '2024-02-10 08:00:01.750' where id_exe = 2");
    Exec(
        "update agendamento_exe set motivo_exe = 'O host maquina (processo 321) parou sem terminar a chamada' "
        "where id_exe = 4");
  }

  // The answer's JSON, produced or whole.
  Json Get(const std::string& target) {
    web::Request request(web::Request::Fields{"GET", target, "HTTP/1.1", {}, "", "::1"});
    web::Response response;
    app_.Handle(request, response);
    EXPECT_EQ(response.Status(), 200) << target;
    if (!response.HasBodyProducer()) return Json::parse(response.Body());
    Collected body;
    EXPECT_TRUE(response.Produce(body)) << target;
    return Json::parse(body.Body());
  }

  // The keys of a list's rows, in order, and its records.
  std::pair<std::vector<std::int64_t>, std::int64_t> Keys(const std::string& target) {
    const Json answer = Get(target);
    std::vector<std::int64_t> keys;
    for (const Json& row : answer.at("data"))
      keys.push_back(row.at("id_exe").get<std::int64_t>());
    return {keys, answer.at("records").get<std::int64_t>()};
  }

  int StatusOf(const std::string& target) {
    web::Request request(web::Request::Fields{"GET", target, "HTTP/1.1", {}, "", "::1"});
    web::Response response;
    try {
      app_.Handle(request, response);
    } catch (...) {
      const web::ErrorAnswer answer = web::AnswerFor(std::current_exception(), response.Status(), {});
      EXPECT_EQ(answer.content, (nlohmann::ordered_json{{"error", "Registro não encontrado"}})) << target;
      return answer.status;
    }
    return response.Status();
  }

  std::filesystem::path setup_file_ = db_.WriteSetupFile();
  data::ConnectionFactory factory_;
  web::App app_;
};

struct ListCase {
  std::string target;
  std::vector<std::int64_t> keys;
  std::int64_t records;
};

TEST_F(ExecucaoRoutesTest, ListsFilterSortAndPageTheExecutionsNewestFirst) {
  const ListCase kCases[] = {
      {"/execucoes", {6, 4, 3, 5, 2, 1}, 6},
      {"/execucoes?fields=estado_exe,eq,falhou", {6, 2}, 2},
      {"/execucoes?fields=estado_exe,seq,perdido,ignorado", {4, 3}, 2},
      {"/execucoes?fields=status_http_exe,eq,200", {5, 1}, 2},
      {"/execucoes?fields=status_http_exe,null", {4, 3}, 2},
      {"/execucoes?fields=status_http_exe,ge,400", {6, 2}, 2},
      {"/execucoes?fields=id_age_exe,eq,2", {6, 5}, 2},
      {"/execucoes?fields=horario_exe,meq,2", {3, 5, 2}, 3},
      {"/execucoes?fields=horario_exe,yeq,2024", {6, 4, 3, 5, 2, 1}, 6},
      {"/execucoes?fields=horario_exe,yeq,2023", {}, 0},
      {"/execucoes?fields=horario_exe,gap,2024-02-01%2000:00,2024-02-29%2023:59:59", {3, 5, 2}, 3},
      {"/execucoes?fields=horario_exe,ge,2024-02-11;estado_exe,ne,perdido", {6, 3}, 2},
      {"/execucoes?fields=texto_log,begin,Erro", {6, 2}, 2},
      {"/execucoes?fields=id_log_exe,null", {4}, 1},
      // Paging leaves the count alone; the request's order comes first, newest first breaks its ties.
      {"/execucoes?limit=2&offset=2", {3, 5}, 6},
      {"/execucoes?sort=status_http_exe,asc", {4, 3, 5, 1, 6, 2}, 6},
      {"/execucoes?sort=horario_exe,asc&limit=3", {1, 5, 2}, 6},
      {"/execucoes?sort=id_age_exe,asc&limit=2&offset=3", {1, 6}, 6},
      {"/execucoes?ignore-recordcount=S&fields=estado_exe,eq,falhou", {6, 2}, 0},
      // One schedule's: its condition holds whatever the request's filters say.
      {"/agendamentos/1/execucoes", {4, 3, 2, 1}, 4},
      {"/agendamentos/2/execucoes", {6, 5}, 2},
      {"/agendamentos/1/execucoes?fields=estado_exe,eq,falhou", {2}, 1},
      {"/agendamentos/1/execucoes?fields=id_age_exe,eq,2", {}, 0},
      {"/agendamentos/1/execucoes?sort=horario_exe,asc&limit=2&offset=1", {2, 3}, 4},
      // A schedule that does not exist, or a key that names none, has no executions.
      {"/agendamentos/999/execucoes", {}, 0},
      {"/agendamentos/abc/execucoes", {}, 0},
      {"/agendamentos/-1/execucoes", {}, 0},
      {"/agendamentos/99999999999999999999/execucoes", {}, 0},
  };
  for (const ListCase& list : kCases) {
    const auto [keys, records] = Keys(list.target);
    EXPECT_EQ(keys, list.keys) << list.target;
    EXPECT_EQ(records, list.records) << list.target;
  }
}

// A list that filters nothing takes its records from the schedules' totals, which follow every execution written
// and removed, also with its schedule.
TEST_F(ExecucaoRoutesTest, TheRecordsOfAListThatFiltersNothingFollowWritesAndRemovals) {
  Exec("delete from agendamento_exe where id_exe = 3");
  Exec(
      "insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe)"
      " values (7, 2, timestamp '2024-04-01 08:00:00', 'perdido')");
  EXPECT_EQ(Keys("/execucoes?limit=1"), std::make_pair(std::vector<std::int64_t>{7}, std::int64_t{6}));
  EXPECT_EQ(Keys("/agendamentos/1/execucoes?limit=1").second, 3);
  EXPECT_EQ(Keys("/agendamentos/2/execucoes?offset=1").second, 3);
  Exec("delete from agendamento where id_age = 2");
  EXPECT_EQ(Keys("/execucoes").second, 3);
  EXPECT_EQ(Keys("/agendamentos/2/execucoes").second, 0);
}

TEST_F(ExecucaoRoutesTest, AnItemHoldsTheExecutionsColumnsAndItsRunLogText) {
  const Json item = Get("/execucoes/2");
  std::vector<std::string> members;
  for (const auto& [name, value] : item.items())
    members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"id_exe", "id_age_exe", "horario_exe", "manual_exe", "usuario_exe",
                                               "estado_exe", "status_http_exe", "reserva_exe", "inicio_exe", "fim_exe",
                                               "host_exe", "pid_exe", "id_log_exe", "motivo_exe", "texto_log"}));
  EXPECT_EQ(item["id_age_exe"], 1);
  EXPECT_EQ(item["horario_exe"], "2024-02-10T08:00:00.000Z");
  EXPECT_EQ(item["manual_exe"], 1);
  EXPECT_EQ(item["usuario_exe"], "maria");
  EXPECT_EQ(item["estado_exe"], "falhou");
  EXPECT_EQ(item["status_http_exe"], 500);
  EXPECT_EQ(item["reserva_exe"], "2024-02-10T08:00:00.250Z");
  EXPECT_EQ(item["inicio_exe"], "2024-02-10T08:00:00.500Z");
  EXPECT_EQ(item["fim_exe"], "2024-02-10T08:00:01.750Z");
  EXPECT_EQ(item["host_exe"], "maquina");
  EXPECT_EQ(item["pid_exe"], 321);
  EXPECT_EQ(item["id_log_exe"], 12);
  EXPECT_EQ(item["texto_log"], "Erro: 500 no destino");

  // The same item in the lists; a slot without a run-log row has null.
  EXPECT_EQ(Get("/execucoes?fields=id_exe,eq,2")["data"][0], item);
  EXPECT_EQ(Get("/agendamentos/1/execucoes?fields=id_exe,eq,2")["data"][0], item);
  const Json missed = Get("/execucoes/4");
  EXPECT_TRUE(missed["texto_log"].is_null());
  EXPECT_TRUE(missed["status_http_exe"].is_null());
  EXPECT_EQ(missed["estado_exe"], "perdido");
  EXPECT_EQ(missed["manual_exe"], 0);
  EXPECT_TRUE(missed["usuario_exe"].is_null());
  EXPECT_EQ(missed["motivo_exe"], "O host maquina (processo 321) parou sem terminar a chamada");
  EXPECT_TRUE(item["motivo_exe"].is_null());
}

// Run-log texts of hundreds of kilobytes are read a few rows at a time: a page of them comes whole and in order
// across the reads, however large the page.
TEST_F(ExecucaoRoutesTest, APageOfLongRunLogTextsComesWholeAndInOrder) {
  db::Connection connection("agendamento", manager_);
  db::Query log(&connection);
  log.Sql().SetText("insert into agendamento_log (id_log, texto_log) values (:id, :texto)");
  db::Query execution(&connection);
  execution.Sql().SetText(
      "insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe, id_log_exe) "
      "values (:id, 2, :horario, 'respondido', :id_log)");
  for (int i = 0; i < 12; ++i) {
    log.ParamByName("id").SetValue(db::Value::LargeInt(100 + i));
    log.ParamByName("texto").SetValue(db::Value::Memo(std::string(400000, static_cast<char>('a' + i))));
    log.ExecSQL();
    execution.ParamByName("id").SetValue(db::Value::LargeInt(100 + i));
    execution.ParamByName("horario").SetValue(
        db::Value::FromTimestamp({{2025, 1, 1}, {8, static_cast<unsigned>(i), 0, 0}}));
    execution.ParamByName("id_log").SetValue(db::Value::LargeInt(100 + i));
    execution.ExecSQL();
  }
  const Json page = Get("/agendamentos/2/execucoes?fields=id_exe,ge,100&limit=1000");
  ASSERT_EQ(page["data"].size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const Json& row = page["data"][static_cast<size_t>(i)];
    EXPECT_EQ(row["id_exe"], 111 - i);  // newest first
    EXPECT_EQ(row["texto_log"], std::string(400000, static_cast<char>('a' + 11 - i)));
  }
}

TEST_F(ExecucaoRoutesTest, AnExecutionThatDoesNotExistIsNotFound) {
  for (const char* target : {"/execucoes/77", "/execucoes/abc", "/execucoes/-2", "/execucoes/99999999999999999999"})
    EXPECT_EQ(StatusOf(target), 404) << target;
}

}  // namespace
}  // namespace api
