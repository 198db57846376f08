// A run asked now through the real host with its scheduler, calling a loopback receiver: 202 with the execution's
// key and where to read it, the call with its slot headers, the execution's row, 409 while the receiver holds the
// call (also to many requests at once), 404 for what names no schedule, 429 past the runs a user may ask per
// minute, and the run always the token's own user's.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "platform/jwt/token.h"
#include "support/callback_receiver.h"
#include "support/db_fixture.h"
#include "support/host_process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr const char* kBase = "/quorvane/api/agendamentos/";

using Environment = std::vector<std::pair<std::string, std::string>>;

class RunNowThroughTheHost : public ::testing::Test {
 protected:
  explicit RunNowThroughTheHost(const Environment& environment = {}) : host_(Options(environment)) {
    manager_.AddConnectionDef("Agendamento", db_.Definition(support::TestDatabase::kAgendamento));
  }

  e2e::HostOptions Options(const Environment& environment) {
    e2e::HostOptions options = e2e::ModuleOptions(db_.WriteSetupFile({{"urlBase", receiver_.BaseUrl()}}));
    options.environment = environment;
    options.environment.emplace_back("QUORVANE_TOKEN_KEY", key_);
    options.token_minter = e2e::MinterFor(key_);
    return options;
  }

  // An inactive schedule without times (never due) that calls the receiver's `route`; its key.
  std::string AddSchedule(const std::string& route) {
    db::Connection connection("Agendamento", manager_);
    db::Query insert(&connection);
    insert.Sql().Add(
        "insert into agendamento (descricao_age, status_age, callback_age, url_valida_age, verbo_http_age)");
    insert.Sql().Add("values ('Agora', 0, :callback, true, 1) returning id_age");
    insert.ParamByName("callback").SetValue(db::Value::String(receiver_.BaseUrl() + route));
    insert.ExecSQL();
    return insert.FieldByName("id_age").AsString();
  }

  e2e::HttpResponse RunNow(const std::string& id, const std::string& usuario = "maria") {
    return RunNowWith(id, host_.Token(usuario));
  }

  e2e::HttpResponse RunNowWith(const std::string& id, const std::string& token, const Environment& headers = {}) const {
    e2e::HttpRequest request("POST", kBase + id + "/executar");
    request.Header("Authorization", "Bearer " + token);
    for (const auto& [name, value] : headers)
      request.Header(name, value);
    return host_.Send(request);
  }

  std::string Scalar(const std::string& sql) {
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    query.Open(sql);
    return query.Fields(0).AsString();
  }

  // The execution's state, schedule, manual number, user and whether its run-log row is linked, once it has ended.
  std::string EndedExecution(const std::string& id_exe) {
    const std::string sql =
        "select estado_exe || ' ' || id_age_exe || ' ' || manual_exe || ' ' || usuario_exe || ' ' ||"
        " case when id_log_exe is null then 'sem log' else 'com log' end"
        " from agendamento_exe where id_exe = " +
        id_exe;
    // The run-log writer ends the row a moment after the call.
    for (;;) {
      const std::string row = Scalar(sql);
      if (!row.starts_with("reservado")) return row;
      std::this_thread::sleep_for(20ms);
    }
  }

  std::string key_ = e2e::NewTokenKey();
  e2e::CallbackReceiver receiver_;
  support::DbFixture db_;
  db::ConnectionManager manager_;
  e2e::HostProcess host_;
};

TEST_F(RunNowThroughTheHost, IsAcceptedCalledAndRecorded) {
  const std::string id = AddSchedule("ok");
  const e2e::HttpResponse answer = RunNow(id);
  ASSERT_EQ(answer.status, 202) << answer.body << host_.Stderr();
  const Json body = Json::parse(answer.body);
  ASSERT_TRUE(body.contains("id_exe") && body["id_exe"].is_number_integer()) << answer.body;
  const std::string id_exe = std::to_string(body["id_exe"].get<std::int64_t>());
  EXPECT_EQ(body, (Json{{"id_exe", body["id_exe"]}}));
  EXPECT_EQ(answer.Header("location"), "/quorvane/api/execucoes/" + id_exe);

  ASSERT_TRUE(receiver_.AwaitCalls(1, 60s)) << host_.Stderr();
  const auto slots = receiver_.Slots();
  ASSERT_EQ(slots.size(), 1u);
  const auto& [schedule, slot] = slots.begin()->first;
  EXPECT_EQ(schedule, id);
  EXPECT_EQ(EndedExecution(id_exe), "respondido " + id + " 1 maria com log");
  // The slot is the execution's minute, in local time with its offset ("2024-03-04T10:01:00-03:00").
  ASSERT_EQ(slot.size(), 25u) << slot;
  std::string minute = slot.substr(0, 19);
  minute[10] = ' ';
  EXPECT_EQ(Scalar("select horario_exe from agendamento_exe where id_exe = " + id_exe), minute);
}

TEST_F(RunNowThroughTheHost, IsRefusedWhileTheReceiverHoldsTheCall) {
  const std::string id = AddSchedule("hold");
  const e2e::HttpResponse held = RunNow(id);
  ASSERT_EQ(held.status, 202) << held.body << host_.Stderr();
  ASSERT_TRUE(receiver_.AwaitCalls(1, 60s)) << host_.Stderr();
  const e2e::HttpResponse refused = RunNow(id);
  EXPECT_EQ(refused.status, 409) << refused.body << ", calls in flight: "
                                 << Scalar("select count(*) from agendamento_exe where estado_exe = 'reservado'")
                                 << host_.Stderr();
  EXPECT_EQ(Json::parse(refused.body), (Json{{"error", "Uma chamada deste agendamento ainda não terminou"}}));
  EXPECT_FALSE(refused.Header("location").has_value());

  // Another schedule is not held back.
  const e2e::HttpResponse other = RunNow(AddSchedule("ok"));
  EXPECT_EQ(other.status, 202) << other.body << host_.Stderr();
}

// Many requests at once for a schedule whose call the receiver holds: whichever claims first runs, every other one
// is told that a call is in flight, and the receiver sees one call.
TEST_F(RunNowThroughTheHost, ManyRequestsAtOnceStartOneCall) {
  constexpr int kRequests = 16;
  const std::string id = AddSchedule("hold");
  const std::string token = host_.Token("maria");
  std::barrier start(kRequests);
  std::vector<e2e::HttpResponse> answers(kRequests);
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < kRequests; ++i) {
      clients.emplace_back([&, i] {
        start.arrive_and_wait();
        answers[i] = RunNowWith(id, token);
      });
    }
  }
  std::map<int, int> statuses;
  for (const e2e::HttpResponse& answer : answers) {
    ++statuses[answer.status];
    if (answer.status == 409) {
      EXPECT_EQ(Json::parse(answer.body), (Json{{"error", "Uma chamada deste agendamento ainda não terminou"}}));
    }
  }
  EXPECT_EQ(statuses, (std::map<int, int>{{202, 1}, {409, kRequests - 1}})) << host_.Stderr();
  ASSERT_TRUE(receiver_.AwaitCalls(1, 60s)) << host_.Stderr();
  EXPECT_EQ(Scalar("select count(*) from agendamento_exe where id_age_exe = " + id), "1");
  EXPECT_EQ(receiver_.Calls(), 1u);
}

// A service token may say whom it acts for; a run is still its own user's.
TEST_F(RunNowThroughTheHost, TheRunIsTheTokensOwnUsersWhateverTheHeaderSays) {
  const std::string id = AddSchedule("ok");
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string service_token = jwt::Sign(
      jwt::Algorithm::kHs256, nlohmann::json{{"user", "servico"}, {"type", 2}, {"iat", now}, {"exp", now + 600}}, key_);
  const e2e::HttpResponse answer = RunNowWith(id, service_token, {{"X-Username", "maria"}});
  ASSERT_EQ(answer.status, 202) << answer.body << host_.Stderr();
  const std::string id_exe = std::to_string(Json::parse(answer.body)["id_exe"].get<std::int64_t>());
  EXPECT_EQ(EndedExecution(id_exe), "respondido " + id + " 1 servico com log");
}

// The runs a user may ask per minute, here two: the third of the minute is refused with the wait, of any schedule,
// while another user still runs.
class RunNowRate : public RunNowThroughTheHost {
 protected:
  RunNowRate() : RunNowThroughTheHost({{"QUORVANE_RUN_NOW_PER_MINUTE", "2"}}) {}
};

TEST_F(RunNowRate, AUserPastTheRateWaitsAndAnotherUserDoesNot) {
  const std::string first = AddSchedule("ok");
  const std::string second = AddSchedule("ok");
  ASSERT_EQ(RunNow(first).status, 202) << host_.Stderr();
  ASSERT_EQ(RunNow(second).status, 202) << host_.Stderr();
  ASSERT_TRUE(receiver_.AwaitCalls(2, 60s)) << host_.Stderr();

  const std::string third = AddSchedule("ok");
  const e2e::HttpResponse refused = RunNow(third);
  EXPECT_EQ(refused.status, 429) << refused.body;
  EXPECT_EQ(Json::parse(refused.body), (Json{{"error", "Limite de execuções manuais por minuto atingido"}}));
  const std::string wait = refused.Header("retry-after").value_or("<none>");
  ASSERT_FALSE(wait.empty());
  ASSERT_EQ(wait.find_first_not_of("0123456789"), std::string::npos) << wait;
  EXPECT_GE(std::stoi(wait), 1);
  EXPECT_LE(std::stoi(wait), 60);
  EXPECT_FALSE(refused.Header("location").has_value());
  EXPECT_EQ(Scalar("select count(*) from agendamento_exe where id_age_exe = " + third), "0");

  const e2e::HttpResponse other = RunNow(third, "joao");
  EXPECT_EQ(other.status, 202) << other.body;
  ASSERT_TRUE(receiver_.AwaitCalls(3, 60s)) << host_.Stderr();
  EXPECT_EQ(RunNow(first, "maria").status, 429);
}

TEST_F(RunNowThroughTheHost, WhatNamesNoScheduleIs404) {
  const std::string id = AddSchedule("ok");
  for (const std::string& missing : {std::to_string(std::stoll(id) + 1000), std::string("abc"), std::string("-1"),
                                     std::string("99999999999999999999")}) {
    const e2e::HttpResponse answer = RunNow(missing);
    EXPECT_EQ(answer.status, 404) << missing;
    EXPECT_EQ(Json::parse(answer.body), (Json{{"error", "Registro não encontrado"}})) << missing;
  }
  EXPECT_EQ(receiver_.Calls(), 0u);
}

}  // namespace
