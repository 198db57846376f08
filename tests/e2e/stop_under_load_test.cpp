// The host with the service module stops cleanly on SIGINT and SIGTERM while it is busy: clients keep sending
// requests that reach the database, and the scheduler holds a callback to a receiver that answers slowly. Every
// stop must end with the normal status, without a sanitizer report and without a crash signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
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

constexpr int kStops = 30;
constexpr int kClients = 4;
constexpr auto kWait = 60s;

// Several clients sending list requests in a loop until told to stop; refused connections are expected once the
// host stops, answers other than 200 are not.
class Clients {
 public:
  explicit Clients(const e2e::HostProcess& host) {
    const std::string token = host.Token("maria");
    for (int i = 0; i < kClients; ++i) {
      threads_.emplace_back([this, &host, token](std::stop_token stop) {
        e2e::HttpRequest request("GET", "/quorvane/api/agendamentos");
        request.Header("Authorization", "Bearer " + token);
        while (!stop.stop_requested()) {
          try {
            const int status = host.Send(request).status;
            std::lock_guard lock(mutex_);
            if (status == 200) {
              ++answers_;
              changed_.notify_all();
            } else {
              other_statuses_.push_back(status);
            }
          } catch (const std::exception&) {
            // refused or cut: the host is stopping
          }
        }
      });
    }
  }

  void Stop() {
    for (auto& thread : threads_)
      thread.request_stop();
    threads_.clear();
  }

  // Answers other than 200: a request that the host took must be served whole, also while it stops.
  std::vector<int> OtherStatuses() {
    std::lock_guard lock(mutex_);
    return other_statuses_;
  }

  // Returns false when the clients got fewer than `count` answers within kWait.
  bool WaitForAnswers(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return answers_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int answers_ = 0;
  std::vector<int> other_statuses_;
  std::vector<std::jthread> threads_;  // last: joined before the members they use go
};

// Forgets which slots were called, as a fresh database would: every host then calls the current minute at once,
// instead of going on from the minute after the last one a previous host claimed.
void ForgetExecutions(const support::DbFixture& db) {
  db::ConnectionManager manager;
  manager.AddConnectionDef("Agendamento", db.Definition(support::TestDatabase::kAgendamento));
  db::Connection connection("Agendamento", manager);
  for (const char* sql : {"delete from agendamento_exe", "delete from agendamento_progresso"}) {
    db::Query query(&connection);
    query.Sql().Add(sql);
    query.ExecSQL();
  }
}

// One schedule due at every minute of the day, calling the receiver's trickling route.
void AddScheduleDueEveryMinute(const support::DbFixture& db, const std::string& callback) {
  db::ConnectionManager manager;
  manager.AddConnectionDef("Agendamento", db.Definition(support::TestDatabase::kAgendamento));
  db::Connection connection("Agendamento", manager);
  db::Query schedule(&connection);
  schedule.Sql().Add(
      "insert into agendamento (id_age, descricao_age, status_age, callback_age, url_valida_age, verbo_http_age, "
      "segunda_age, terca_age, quarta_age, quinta_age, sexta_age, sabado_age, domingo_age) "
      "values (1, 'Lento', 1, :callback, true, 0, true, true, true, true, true, true, true)");
  schedule.ParamByName("callback").SetValue(db::Value::String(callback));
  schedule.ExecSQL();
  connection.StartTransaction();
  db::Query times(&connection);
  times.Sql().Add("insert into agendamento_hora (id_age_ora, hora_ora) values (1, :hora_ora)");
  for (int minute = 0; minute < 24 * 60; ++minute) {
    char hora[16];
    std::snprintf(hora, sizeof hora, "%02d:%02d:00", minute / 60, minute % 60);
    times.ParamByName("hora_ora").SetValue(db::Value::String(hora));
    times.ExecSQL();
  }
  connection.Commit();
}

TEST(StopUnderLoad, EverySignalEndsTheHostInOrder) {
  e2e::CallbackReceiver receiver;
  support::DbFixture db({support::TestDatabase::kAgendamento, support::TestDatabase::kFluxo});
  AddScheduleDueEveryMinute(db, receiver.BaseUrl() + "hold");

  e2e::HostOptions options = e2e::ModuleOptions(db.WriteSetupFile({{"urlBase", receiver.BaseUrl()}}));
  options.threads = 4;
  e2e::AddTokenKey(options);

  for (int stop = 0; stop < kStops; ++stop) {
    const int signal = stop % 2 == 0 ? SIGINT : SIGTERM;
    SCOPED_TRACE("stop " + std::to_string(stop) + (signal == SIGINT ? " on SIGINT" : " on SIGTERM"));
    const std::size_t calls_before = receiver.Calls();
    ForgetExecutions(db);
    e2e::HostProcess host(options);
    {
      Clients clients(host);
      ASSERT_TRUE(receiver.AwaitCalls(calls_before + 1, kWait)) << host.Stderr();
      ASSERT_TRUE(clients.WaitForAnswers(kClients)) << host.Stderr();
      host.Process().Signal(signal);
      const auto status = host.Process().WaitForExit(kWait);
      ASSERT_TRUE(status.has_value()) << host.Stderr();
      EXPECT_EQ(*status, 0) << host.Stderr();
      clients.Stop();
      EXPECT_EQ(clients.OtherStatuses(), std::vector<int>()) << host.Stderr();
    }
    const std::string log = host.Stderr();
    EXPECT_NE(log.find("quorvane-host: stopped\n"), std::string::npos) << log;
    for (const char* report : {"Sanitizer", "runtime error", "Segmentation", "SEGV"})
      EXPECT_EQ(log.find(report), std::string::npos) << log;
    if (HasFailure()) return;
  }
}

}  // namespace
