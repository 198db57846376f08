// The scheduler's two requests through the real host, against loopback receivers: the authentication service (the
// receiver of "urlBase") is exempt from QUORVANE_CALLBACK_HOSTS for the token request only, its token cookie goes
// back to its own origin only, and a callback's answer is stored whole in the run-log row that the API shows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/callback_receiver.h"
#include "support/db_fixture.h"
#include "support/host_process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class CallbackTransport : public ::testing::Test {
 protected:
  CallbackTransport() { manager_.AddConnectionDef("Agendamento", db_.Definition(support::TestDatabase::kAgendamento)); }

  // The host with "urlBase" at auth_, and the allow-list when one is given.
  void StartHost(const std::optional<std::string>& callback_hosts) {
    e2e::HostOptions options = e2e::ModuleOptions(db_.WriteSetupFile({{"urlBase", auth_.BaseUrl()}}));
    e2e::AddTokenKey(options);
    if (callback_hosts) options.environment.emplace_back("QUORVANE_CALLBACK_HOSTS", *callback_hosts);
    host_ = std::make_unique<e2e::HostProcess>(std::move(options));
  }

  // An inactive GET schedule without times (never due) that calls `callback`; its key.
  std::string AddSchedule(const std::string& callback) {
    db::Connection connection("Agendamento", manager_);
    db::Query insert(&connection);
    insert.Sql().Add(
        "insert into agendamento (descricao_age, status_age, callback_age, url_valida_age, verbo_http_age)");
    insert.Sql().Add("values ('Transporte', 0, :callback, true, 0) returning id_age");
    insert.ParamByName("callback").SetValue(db::Value::String(callback));
    insert.ExecSQL();
    return insert.FieldByName("id_age").AsString();
  }

  // Runs the schedule now through the API and returns its execution once the call has ended and its row is written.
  Json RunToTheEnd(const std::string& id) {
    const std::string bearer = "Bearer " + host_->Token("maria");
    const e2e::HttpResponse accepted = host_->Send(
        e2e::HttpRequest("POST", "/quorvane/api/agendamentos/" + id + "/executar").Header("Authorization", bearer));
    if (accepted.status != 202) {
      ADD_FAILURE() << accepted.status << " " << accepted.body;
      return Json::object();
    }
    const std::string execution =
        "/quorvane/api/execucoes/" + std::to_string(Json::parse(accepted.body)["id_exe"].get<std::int64_t>());
    // The call and the row's writing take a moment; a minute is far more than either needs.
    for (int attempt = 0; attempt < 3000; ++attempt) {
      const e2e::HttpResponse answer = host_->Send(e2e::HttpRequest("GET", execution).Header("Authorization", bearer));
      const Json row = Json::parse(answer.body);
      if (answer.status != 200 || row.value("estado_exe", "") != "reservado") return row;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << execution << " did not end";
    return Json::object();
  }

  static std::string Header(const std::string& id, const std::string& url) {
    return "ID: " + id + "\r\nURL CallBack: " + url + "\r\nVerbo: GET\r\n";
  }

  e2e::CallbackReceiver auth_;      // the authentication service of "urlBase", which receives callbacks too
  e2e::CallbackReceiver receiver_;  // the same address on another port
  support::DbFixture db_;
  db::ConnectionManager manager_;
  std::unique_ptr<e2e::HostProcess> host_;
};

TEST_F(CallbackTransport, TheAuthenticationServicesHostIsRefusedOnAnyPortByAListThatRefusesIt) {
  StartHost("::1");
  const std::string refusal = "Erro: Host não permitido em QUORVANE_CALLBACK_HOSTS: 127.0.0.1 (endereço 127.0.0.1)\r\n";
  for (const std::string& url : {receiver_.BaseUrl() + "x", auth_.BaseUrl() + "x"}) {
    const std::string id = AddSchedule(url);
    const Json execution = RunToTheEnd(id);
    EXPECT_EQ(execution.value("estado_exe", ""), "ignorado") << execution.dump() << host_->Stderr();
    EXPECT_EQ(execution.value("texto_log", ""), Header(id, url) + refusal) << execution.dump();
  }
  EXPECT_EQ(receiver_.Calls(), 0u);
  EXPECT_EQ(auth_.Calls(), 0u);
}

TEST_F(CallbackTransport, TheTokenCookieGoesOnlyToTheOriginThatSetIt) {
  StartHost("::1,127.0.0.1");
  for (const std::string& url : {receiver_.BaseUrl() + "x", auth_.BaseUrl() + "x"}) {
    const Json execution = RunToTheEnd(AddSchedule(url));
    EXPECT_EQ(execution.value("estado_exe", ""), "respondido") << execution.dump() << host_->Stderr();
  }
  // The same host on another port got no cookie; the origin that set it got it back.
  EXPECT_EQ(receiver_.Cookies(), (std::vector<std::string>{""}));
  EXPECT_EQ(auth_.Cookies(), (std::vector<std::string>{"_token=" + auth_.TokenCookieValue()}));
}

TEST_F(CallbackTransport, AnAnswerWithNulBytesKeepsEveryLineOfItsRow) {
  StartHost(std::nullopt);
  const std::string url = receiver_.BaseUrl() + "nul";
  const std::string id = AddSchedule(url);
  const Json execution = RunToTheEnd(id);
  EXPECT_EQ(execution.value("estado_exe", ""), "respondido") << execution.dump() << host_->Stderr();
  EXPECT_EQ(execution.value("texto_log", ""),
            Header(id, url) + "Content: ok\xEF\xBF\xBDhidden\r\nStatus Code: 200\r\nURL Request: " + url + "\r\n");
}

TEST_F(CallbackTransport, BracketedTextBeforeTheAtOfAUrlStaysReadableInItsRow) {
  StartHost(std::nullopt);
  // libcurl reads "[" as a user and ":1]" as a password, and calls the receiver.
  const std::string url = "http://[::1]@" + receiver_.BaseUrl().substr(std::string("http://").size()) + "x";
  const std::string id = AddSchedule(url);
  const Json execution = RunToTheEnd(id);
  EXPECT_EQ(execution.value("texto_log", ""),
            Header(id, url) + "Content: \r\nStatus Code: 200\r\nURL Request: " + url + "\r\n")
      << host_->Stderr();
}

}  // namespace
