// The schedule resource through the real host and module over loopback, on fresh databases, with signed tokens.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/db_fixture.h"
#include "support/host_process.h"

namespace {

using Json = nlohmann::ordered_json;
using e2e::HttpRequest;
using e2e::HttpResponse;

const std::string kModule = QUORVANE_BINARY_DIR "/agendamento.so";
constexpr const char* kBase = "/quorvane/api/agendamentos";
Json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return Json::parse(in);
}

class AgendamentoRoutes : public ::testing::Test {
 protected:
  AgendamentoRoutes() : host_(Options()) {
    manager_.AddConnectionDef("Agendamento", db_.Definition(support::TestDatabase::kAgendamento));
  }

  e2e::HostOptions Options() {
    e2e::HostOptions options;
    options.module = kModule;
    options.setup = ReadJson(db_.WriteSetupFile());
    options.environment = {{"QUORVANE_SCHEDULER", "off"}};
    e2e::AddTokenKey(options);
    return options;
  }

  HttpResponse Send(std::string method, const std::string& path, const std::string& body = {}) {
    HttpRequest request(std::move(method), path, body);
    request.Header("Authorization", "Bearer " + host_.Token("maria"));
    if (!body.empty()) request.Header("Content-Type", "application/json");
    return host_.Send(request);
  }

  Json Create(const Json& body) {
    const HttpResponse answer = Send("POST", kBase, body.dump());
    EXPECT_EQ(answer.status, 201) << answer.body;
    return Json::parse(answer.body);
  }

  std::string Scalar(const std::string& sql) {
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    query.Open(sql);
    return query.Fields(0).AsString();
  }

  support::DbFixture db_;
  db::ConnectionManager manager_;
  e2e::HostProcess host_;
};

Json Schedule(const std::string& descricao) {
  return {{"descricao_age", descricao},
          {"callback_age", "http://127.0.0.1:1/cb"},
          {"status_age", 1},
          {"verbo_http_age", 1},
          {"segunda_age", true},
          {"terca_age", false},
          {"horarios", Json::array({{{"hora_ora", "08:15:00.000"}}})}};
}

TEST_F(AgendamentoRoutes, TheFiveRoutesAndTheirAnswers) {
  Json body = Schedule("Relatório diário");
  body["id_age"] = 777;
  body["url_valida_age"] = true;
  const Json created = Create(body);
  ASSERT_TRUE(created.contains("id_age"));
  const std::string id = std::to_string(created["id_age"].get<std::int64_t>());
  EXPECT_NE(created["id_age"], 777);
  EXPECT_NE(created["url_valida_age"], true);
  EXPECT_EQ(created["descricao_age"], "Relatório diário");
  EXPECT_EQ(created["login_inc_age"], "maria");
  EXPECT_TRUE(created["dta_inc_age"].is_string());
  EXPECT_TRUE(created["login_alt_age"].is_null());
  ASSERT_EQ(created["horarios"].size(), 1u);
  EXPECT_EQ(created["horarios"][0]["hora_ora"], "08:15:00.000");
  EXPECT_TRUE(created["horarios"][0].contains("id_ora"));
  EXPECT_FALSE(created["horarios"][0].contains("id_age_ora"));

  HttpResponse answer = Send("GET", std::string(kBase) + "/" + id);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(Json::parse(answer.body), created);

  // Keys are whole numbers of the 64-bit range; any other text names no schedule.
  const char* const kNoKeys[] = {
      "424242", "abc", "-1", "+1", "9223372036854775808", "9999999999999999999", "99999999999999999999"};
  for (const std::string missing : kNoKeys) {
    answer = Send("GET", std::string(kBase) + "/" + missing);
    EXPECT_EQ(answer.status, 200) << missing;
    EXPECT_EQ(answer.body, "{}") << missing;
  }

  answer = Send("PUT", std::string(kBase) + "/" + id, R"({"status_age": 0, "id_age": 5})");
  EXPECT_EQ(answer.status, 204) << answer.body;
  EXPECT_EQ(answer.body, "");
  const Json changed = Json::parse(Send("GET", std::string(kBase) + "/" + id).body);
  EXPECT_EQ(changed["status_age"], 0);
  EXPECT_EQ(changed["descricao_age"], "Relatório diário");
  EXPECT_EQ(changed["id_age"], created["id_age"]);
  EXPECT_EQ(changed["login_alt_age"], "maria");
  EXPECT_EQ(changed["horarios"], created["horarios"]);

  answer = Send("GET", kBase);
  ASSERT_EQ(answer.status, 200);
  const Json list = Json::parse(answer.body);
  EXPECT_EQ(list["records"], 1);
  ASSERT_EQ(list["data"].size(), 1u);
  EXPECT_FALSE(list["data"][0].contains("horarios"));
  EXPECT_FALSE(list["data"][0].contains("login_inc_age"));
  EXPECT_EQ(Json::parse(Send("GET", std::string(kBase) + "?ignore-recordcount=S").body)["records"], 0);

  for (const char* method : {"PUT", "DELETE"}) {
    for (const std::string missing : kNoKeys) {
      answer = Send(method, std::string(kBase) + "/" + missing, R"({"status_age": 1})");
      EXPECT_EQ(answer.status, 404) << method << " " << missing;
      EXPECT_EQ(Json::parse(answer.body), (Json{{"error", "Registro não encontrado"}})) << method << " " << missing;
    }
  }

  answer = Send("DELETE", std::string(kBase) + "/" + id);
  EXPECT_EQ(answer.status, 204) << answer.body;
  EXPECT_EQ(Send("DELETE", std::string(kBase) + "/" + id).status, 404);
  EXPECT_EQ(Json::parse(Send("GET", kBase).body), (Json{{"data", Json::array()}, {"records", 0}}));
}

TEST_F(AgendamentoRoutes, WritesLeaveTheirChangeLogRows) {
  const std::string id = std::to_string(Create(Schedule("Com log"))["id_age"].get<std::int64_t>());
  ASSERT_EQ(Send("PUT", std::string(kBase) + "/" + id, R"({"descricao_age": "Com log novo"})").status, 204);
  ASSERT_EQ(Send("PUT", std::string(kBase) + "/" + id, R"({})").status, 204);  // audit columns only: no row
  ASSERT_EQ(Send("DELETE", std::string(kBase) + "/" + id).status, 204);
  EXPECT_EQ(Scalar("select list(acao_log || ':' || tabela_log || ':' || usuario_log, ' ') from "
                   "(select acao_log, tabela_log, usuario_log from agendamento_log order by id_log)"),
            "0:AGENDAMENTO:maria 0:AGENDAMENTO_HORA:maria 1:AGENDAMENTO:maria 2:AGENDAMENTO:maria");
  const Json update = Json::parse(Scalar("select texto_log from agendamento_log where acao_log = 1"));
  ASSERT_EQ(update["alteracoes"].size(), 2u) << update.dump();
  EXPECT_EQ(update["alteracoes"][0]["valor"], id);
  EXPECT_FALSE(update["alteracoes"][0].contains("novo"));
  EXPECT_EQ(update["alteracoes"][1]["valor"], "Com log");
  EXPECT_EQ(update["alteracoes"][1]["novo"], "Com log novo");
}

TEST_F(AgendamentoRoutes, BadWritesAreAnsweredWith400) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"required rule of the dictionary", R"({"callback_age": "http://x/"})",
       R"([{"field":"DESCRICAO_AGE","error":"Informe a descrição do agendamento."}])"},
      {"not an object", "[1, 2]", R"({"error":"O corpo da requisição deve ser um objeto JSON"})"},
  };
  for (const Case& c : cases) {
    const HttpResponse answer = Send("POST", kBase, c.body);
    EXPECT_EQ(answer.status, 400) << c.name;
    EXPECT_EQ(answer.body, c.expected) << c.name;
  }
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
}

TEST_F(AgendamentoRoutes, ConcurrentCreatesAreAllStoredWithDistinctIds) {
  constexpr int kRequests = 200;
  constexpr int kClients = 20;
  std::vector<std::int64_t> ids(kRequests, 0);
  std::vector<int> statuses(kRequests, 0);
  std::barrier start(kClients);
  {
    std::vector<std::jthread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        start.arrive_and_wait();
        for (int i = c; i < kRequests; i += kClients) {
          HttpRequest request("POST", kBase, Schedule("Carga " + std::to_string(i)).dump());
          request.Header("Authorization", "Bearer " + host_.Token("carga")).Header("Content-Type", "application/json");
          const HttpResponse answer = host_.Send(request);
          statuses[i] = answer.status;
          if (answer.status == 201) ids[i] = Json::parse(answer.body)["id_age"].get<std::int64_t>();
        }
      });
    }
  }
  for (int i = 0; i < kRequests; ++i)
    EXPECT_EQ(statuses[i], 201) << i;
  EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), static_cast<size_t>(kRequests));
  EXPECT_EQ(Scalar("select count(*) from agendamento"), std::to_string(kRequests));
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), std::to_string(kRequests));
}

}  // namespace
