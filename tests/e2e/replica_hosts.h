// Host processes with the service module on one database of a database server, on the real clock, and a loopback
// receiver of their callbacks: what the tests of several hosts share. The tests wait for real minutes, so they run
// against a server only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/callback_receiver.h"
#include "support/db_fixture.h"
#include "support/file_text.h"
#include "support/host_process.h"

namespace e2e_replicas {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

struct Execution {
  std::int64_t id_age;
  std::string estado;
  int pid;
  std::string motivo;  // why it was missed; empty when it says nothing
};

class ReplicaHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (support::Target().Embedded()) GTEST_SKIP() << "waits for real minutes: runs against a database server";
    manager_.AddConnectionDef("Agendamento", db_.Definition(support::TestDatabase::kAgendamento));
    connection_ = std::make_unique<db::Connection>("Agendamento", manager_);
  }

  // `count` schedules calling `route` of the receiver, due at the local minute after the current one (every day)
  // and at the `minutes` - 1 minutes after it, so that hosts started now all wait for it. Returns that minute.
  Clock::time_point AddSchedulesDueNextMinute(int count, const std::string& route, int minutes = 1) {
    const auto minute = std::chrono::floor<std::chrono::minutes>(Clock::now()) + 1min;
    std::vector<std::string> horas;
    for (int at = 0; at < minutes; ++at) {
      const std::time_t seconds = Clock::to_time_t(minute + std::chrono::minutes(at));
      std::tm local{};
      localtime_r(&seconds, &local);
      char hora[16];
      std::strftime(hora, sizeof hora, "%H:%M:00", &local);
      horas.emplace_back(hora);
    }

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
      for (const std::string& hora : horas) {
        time.ParamByName("id_age").SetValue(db::Value::LargeInt(schedule.FieldByName("id_age").AsLargeInt()));
        time.ParamByName("hora_ora").SetValue(db::Value::String(hora));
        time.ExecSQL();
      }
    }
    connection_->Commit();
    return minute;
  }

  std::vector<Execution> Executions() {
    db::Query query(connection_.get());
    // Slot by slot: a minute's rows before the next minute's.
    query.Sql().Add("select id_age_exe, estado_exe, pid_exe, motivo_exe from agendamento_exe");
    query.Sql().Add(" order by horario_exe, id_age_exe");
    query.Open();
    std::vector<Execution> rows;
    for (; !query.Eof(); query.Next()) {
      rows.push_back({query.FieldByName("id_age_exe").AsLargeInt(), query.FieldByName("estado_exe").AsString(),
                      query.FieldByName("pid_exe").IsNull() ? 0 : query.FieldByName("pid_exe").AsInteger(),
                      query.FieldByName("motivo_exe").AsString()});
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

  // Kills the database server (as a crash would), and starts it again `pause` later on the same port; returns once
  // it answers again.
  static void PauseDatabaseServer(std::chrono::seconds pause) {
    const bool postgresql = support::Target().PostgreSql();
    const char* dir = std::getenv(postgresql ? "QUORVANE_TEST_PG_DIR" : "QUORVANE_TEST_FB_DIR");
    ASSERT_NE(dir, nullptr) << "the server's folder is not announced";
    const std::filesystem::path script = std::filesystem::path(QUORVANE_SOURCE_DIR) / "scripts" /
                                         (postgresql ? "postgres-server.sh" : "firebird-server.sh");
    support::RunProgram({script.string(), "pause", dir, std::to_string(pause.count())});
  }

  // The application logs of `host`'s module, for the message of a failure.
  static std::string ApplicationLog(const e2e::HostProcess& host) {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(host.Home())) {
      if (entry.path().filename() == "log.txt") text += support::ReadFile(entry.path());
    }
    return text;
  }

  // The receiver saw `count` slots, each called once.
  void ExpectEachSlotCalledOnce(int count) {
    const auto slots = receiver_.Slots();
    EXPECT_EQ(slots.size(), static_cast<std::size_t>(count));
    for (const auto& [slot, calls] : slots)
      EXPECT_EQ(calls, 1) << "schedule " << slot.first << " at " << slot.second;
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

// The reason of a claim left open by process `pid` of this machine.
inline std::string MotivoOf(int pid) {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return "O host " + std::string(name) + " (processo " + std::to_string(pid) + ") parou sem terminar a chamada";
}

}  // namespace e2e_replicas
