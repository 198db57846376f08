// What the scheduler's tests run on: a clock and waiter that tests move, a stand-in authentication service that
// can refuse, and a fresh schedule database with helpers to add schedules and read the run log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/connection_factory.h"
#include "platform/clock/clock.h"
#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/value.h"
#include "platform/metrics/metrics.h"
#include "quorvane-host/http_server.h"
#include "scheduling/scheduler.h"
#include "scheduling/scheduler_waiter.h"
#include "support/db_test.h"
#include "support/local_moment.h"
#include "test_server.h"

namespace scheduling_test {

using TimePoint = std::chrono::system_clock::time_point;

using support::LocalMoment;

// Waits on a manual clock: a wait ends when the test moves the clock to or past its deadline.
class ManualWaiter final : public scheduling::Waiter {
 public:
  explicit ManualWaiter(clocks::ManualClock& clock) : clock_(clock) {}

  void WaitUntil(TimePoint until, std::stop_token stop) override;

  // Returns once the loop has begun to wait `count` times.
  void AwaitWaits(std::size_t count);
  // Moves the clock and returns once the loop has run what became due and waits again.
  void MoveTo(TimePoint time);
  // Moves the clock without expecting a run (a clock set back).
  void SetClock(TimePoint time);

 private:
  clocks::ManualClock& clock_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t waits_ = 0;
};

// GET /api/auth/anonymous of the development stand-in on 127.0.0.1, or 401 while refusing; a callback to its own
// origin at /echo answers 200 with the JSON {"target": ..., "cookie": the Cookie header or null}.
class AuthHost {
 public:
  explicit AuthHost(const clocks::Clock& clock);
  ~AuthHost();

  // "http://127.0.0.1:PORT/"
  std::string BaseUrl() const;
  std::uint16_t Port() const { return server_->Port(); }
  void Refuse(bool refuse) { refuse_ = refuse; }
  // How many requests reached /echo.
  std::size_t Echoes() const { return echoes_.load(); }

 private:
  std::atomic<bool> refuse_{false};
  std::atomic<std::size_t> echoes_{0};
  std::unique_ptr<webhost::HttpServer> server_;
};

// Days of agendamento's weekday flags, by the bit of std::tm's weekday (0 Sunday).
constexpr unsigned kSunday = 1u << 0;
constexpr unsigned kMonday = 1u << 1;
constexpr unsigned kTuesday = 1u << 2;
constexpr unsigned kEveryDay = 0x7F;

struct Schedule {
  Schedule(std::string callback, std::vector<std::string> times, int verbo = 0, unsigned days = kEveryDay,
           std::optional<std::string> sql = std::nullopt, int status = 1, bool url_valida = false)
      : callback(std::move(callback)),
        times(std::move(times)),
        verbo(verbo),
        days(days),
        sql(std::move(sql)),
        status(status),
        url_valida(url_valida) {}

  std::string callback;
  std::vector<std::string> times;  // "hh:nn:ss"
  int verbo;
  unsigned days;
  std::optional<std::string> sql;
  int status;
  bool url_valida;
};

struct RunLogRow {
  std::string texto;
  std::string usuario;
  db::Date data;
  db::Time hora;
};

// The "ID: " of a run-log row.
inline std::int64_t IdOf(const RunLogRow& row) {
  return std::stoll(row.texto.substr(4, row.texto.find("\r\n") - 4));
}

inline std::vector<std::int64_t> Ids(const std::vector<RunLogRow>& rows) {
  std::vector<std::int64_t> ids;
  for (const auto& row : rows)
    ids.push_back(IdOf(row));
  return ids;
}

// A row of the table of executions.
struct ExecutionRow {
  std::int64_t id_age = 0;
  db::Timestamp horario;
  std::string estado;
  std::optional<std::int32_t> status_http;
  bool has_log = false;  // a run-log row is linked
  std::string host;
  int manual = 0;       // 0 the due slot, n the n-th run asked in the minute
  std::string usuario;  // who asked for it; empty for a due slot
  std::string motivo;   // why it was missed; empty when it says nothing
  std::int64_t id = 0;  // the row's own key

  friend bool operator==(const ExecutionRow&, const ExecutionRow&) = default;
};

struct StoredCallback {
  std::string url;
  bool url_valida;
};

class SchedulerTest : public support::DbTest {
 protected:
  SchedulerTest();
  ~SchedulerTest() override;

  // Writes the setup file ("urlBase" is the stand-in's unless extra says otherwise).
  void WriteSetup(const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());
  // Starts the scheduler; by default returns once its first run is done, its calls ended and their rows written.
  void Start(bool await_first_run = true);
  // Another scheduler on the same database and clock, as a second host runs one; `waiter` is set to its waiter.
  std::unique_ptr<scheduling::Scheduler> NewScheduler(ManualWaiter*& waiter);
  // Moves the clock and returns once what became due has been called and its rows written.
  void MoveTo(TimePoint time);
  void Stop() { scheduler_.reset(); }

  std::int64_t Add(const Schedule& schedule);
  std::vector<RunLogRow> RunLog();
  // Ordered by slot, then schedule, then the due slot before the runs asked.
  std::vector<ExecutionRow> ExecutionRows();
  // Returns the run log once it holds at least `count` rows (calls still in flight may add more).
  std::vector<RunLogRow> AwaitRunLog(std::size_t count);
  StoredCallback Stored(std::int64_t id);
  // The application log's lines but the minutes' summaries, and those summaries alone, each line with its CR LF.
  std::string ApplicationLog() const;
  std::string MinuteSummaries() const;

  // Monday 4 March 2024, 10:00:40 local time.
  const TimePoint start_ = LocalMoment(2024, 3, 4, 10, 0, 40);
  clocks::ManualClock clock_{start_};
  ManualWaiter* waiter_ = nullptr;  // owned by the scheduler
  scheduling::SchedulerSettings settings_;
  AuthHost auth_{clock_};
  http_test::TestServer same_host_{"127.0.0.1", 8};
  http_test::TestServer other_host_{"127.0.0.2"};
  metrics::Registry metrics_;
  db::ConnectionManager manager_;
  data::ConnectionFactory connections_;
  std::unique_ptr<db::Connection> connection_;
  std::unique_ptr<scheduling::Scheduler> scheduler_;
};

}  // namespace scheduling_test
