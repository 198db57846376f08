// Several host processes with the service module on one database of a Firebird server, on the real clock: each
// slot is called at most once across them, also when a host is killed with its calls in flight. The tests wait for
// real minutes, so they run in the server run of the integration tests only.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/callback_receiver.h"
#include "support/db_fixture.h"
#include "support/host_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

struct Execution {
  std::int64_t id_age;
  std::string estado;
  int pid;
};

class ReplicaHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (support::Target().Embedded()) GTEST_SKIP() << "waits for real minutes: runs against the Firebird server";
    manager_.AddConnectionDef("Agendamento", db_.Definition(support::TestDatabase::kAgendamento));
    connection_ = std::make_unique<db::Connection>("Agendamento", manager_);
  }

  // `count` schedules calling `route` of the receiver, due at the local minute after the current one (every day),
  // so that hosts started now all wait for it. Returns that minute.
  Clock::time_point AddSchedulesDueNextMinute(int count, const std::string& route) {
    const auto minute = std::chrono::floor<std::chrono::minutes>(Clock::now()) + 1min;
    const std::time_t seconds = Clock::to_time_t(minute);
    std::tm local{};
    localtime_r(&seconds, &local);
    char hora[16];
    std::strftime(hora, sizeof hora, "%H:%M:00", &local);

    connection_->StartTransaction();
    db::Query schedule(connection_.get());
    schedule.Sql().Add(
        "insert into agendamento (descricao_age, status_age, callback_age, url_valida_age, verbo_http_age, "
        "segunda_age, terca_age, quarta_age, quinta_age, sexta_age, sabado_age, domingo_age) "
        "values ('Réplica', 1, :callback, true, 0, true, true, true, true, true, true, true) returning id_age");
    db::Query time(connection_.get());
    time.Sql().Add("insert into agendamento_hora (id_age_ora, hora_ora) values (:id_age, :hora_ora)");
    for (int at = 0; at < count; ++at) {
      schedule.ParamByName("callback").SetValue(db::Value::String(receiver_.BaseUrl() + route));
      schedule.ExecSQL();
      time.ParamByName("id_age").SetValue(db::Value::LargeInt(schedule.FieldByName("id_age").AsLargeInt()));
      time.ParamByName("hora_ora").SetValue(db::Value::String(hora));
      time.ExecSQL();
    }
    connection_->Commit();
    return minute;
  }

  std::vector<Execution> Executions() {
    db::Query query(connection_.get());
    query.Sql().Add("select id_age_exe, estado_exe, pid_exe from agendamento_exe order by id_age_exe");
    query.Open();
    std::vector<Execution> rows;
    for (; !query.Eof(); query.Next()) {
      rows.push_back({query.FieldByName("id_age_exe").AsLargeInt(), query.FieldByName("estado_exe").AsString(),
                      query.FieldByName("pid_exe").IsNull() ? 0 : query.FieldByName("pid_exe").AsInteger()});
    }
    return rows;
  }

  e2e::HostOptions Options(std::vector<std::pair<std::string, std::string>> environment = {}) {
    e2e::HostOptions options = e2e::ModuleOptions(db_.WriteSetupFile({{"urlBase", receiver_.BaseUrl()}}));
    options.threads = 2;
    options.environment = std::move(environment);
    e2e::AddTokenKey(options);
    return options;
  }

  static void ExpectCleanStop(e2e::HostProcess& host) {
    EXPECT_EQ(host.Stop(), 0) << host.Stderr();
    for (const char* report : {"Sanitizer", "runtime error", "SEGV"})
      EXPECT_EQ(host.Stderr().find(report), std::string::npos) << host.Stderr();
  }

  e2e::CallbackReceiver receiver_;
  support::DbFixture db_{{support::TestDatabase::kAgendamento, support::TestDatabase::kFluxo}};
  db::ConnectionManager manager_;
  std::unique_ptr<db::Connection> connection_;
};

TEST_F(ReplicaHosts, ThreeHostsCallEachSlotOfAMinuteOnce) {
  constexpr int kSlots = 300;
  AddSchedulesDueNextMinute(kSlots, "echo");
  std::vector<std::unique_ptr<e2e::HostProcess>> hosts;
  for (int at = 0; at < 3; ++at)
    hosts.push_back(std::make_unique<e2e::HostProcess>(Options()));

  ASSERT_TRUE(receiver_.AwaitCalls(kSlots, 150s)) << receiver_.Calls() << " calls\n" << hosts[0]->Stderr();
  std::this_thread::sleep_for(2s);  // room for a second call of a slot, which must not come
  for (auto& host : hosts)
    ExpectCleanStop(*host);

  const auto slots = receiver_.Slots();
  EXPECT_EQ(slots.size(), static_cast<std::size_t>(kSlots));
  for (const auto& [slot, calls] : slots)
    EXPECT_EQ(calls, 1) << "schedule " << slot.first << " at " << slot.second;
  const auto rows = Executions();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSlots));
  std::set<int> claimers;
  for (const auto& row : rows) {
    EXPECT_EQ(row.estado, "respondido") << row.id_age;
    claimers.insert(row.pid);
  }
  // Which hosts won which batches depends on timing; say it, without asking for it.
  std::printf("%zu of 3 hosts claimed slots of the minute\n", claimers.size());
}

TEST_F(ReplicaHosts, AHostKilledWithCallsInFlightLeavesEverySlotCalledAtMostOnceAndRecordedMissed) {
  constexpr int kSlots = 20;
  constexpr int kInFlight = 5;
  AddSchedulesDueNextMinute(kSlots, "hold");
  auto first =
      std::make_unique<e2e::HostProcess>(Options({{"QUORVANE_SCHEDULER_CONCURRENCY", std::to_string(kInFlight)}}));
  ASSERT_TRUE(receiver_.AwaitCalls(kInFlight, 150s)) << first->Stderr();
  first->Process().Signal(SIGKILL);
  ASSERT_TRUE(first->Process().WaitForExit(30s).has_value());
  // All claimed by the dead host: five called, fifteen waiting for their turn.
  auto rows = Executions();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSlots));
  for (const auto& row : rows)
    EXPECT_EQ(row.estado, "reservado") << row.id_age;

  // Two other hosts go on after that minute; once the dead host's claims are older than twice a transfer's
  // deadline and a minute, the next minute's run of either records them missed.
  const std::vector<std::pair<std::string, std::string>> quick = {{"QUORVANE_CALLBACK_TIMEOUT_SECONDS", "1"}};
  e2e::HostProcess second(Options(quick));
  e2e::HostProcess third(Options(quick));
  const auto until = std::chrono::steady_clock::now() + 200s;
  bool all_missed = false;
  while (!all_missed && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1s);
    rows = Executions();
    all_missed = std::all_of(rows.begin(), rows.end(), [](const Execution& row) { return row.estado == "perdido"; });
  }
  ExpectCleanStop(second);
  ExpectCleanStop(third);

  EXPECT_TRUE(all_missed) << second.Stderr();
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kSlots));
  const auto slots = receiver_.Slots();
  EXPECT_EQ(slots.size(), static_cast<std::size_t>(kInFlight));
  for (const auto& [slot, calls] : slots)
    EXPECT_EQ(calls, 1) << "schedule " << slot.first << " at " << slot.second;
}

}  // namespace
