// The minute scheduler: one thread from module load to unload that runs every clock minute once and in order,
// each run with its own worker (see scheduler_run.h), which claims the minute's slots and hands the calls to the
// dispatcher: a minute never waits for the calls of an earlier one. It starts after the last minute that any host
// claimed (see data/execution_store.h), or at the current minute on a fresh database, and ends at once, with one line,
// on a database without the table of executions. It waits until the wall clock reaches the start of the next minute and
// does not wait while it is behind; more than `catchup` minutes behind (an outage, a suspended machine, a clock set
// forward), it logs the window it leaves, records its slots as missed and goes on from `catchup` minutes ago. A
// clock set back, or a local hour repeated when daylight saving ends, runs no minute twice. A failing run is
// written to the application log and tried again a minute later, before the minutes after it: its slots claimed
// already are not called again, the others are called late, or recorded missed once out of the window.
//
// Before its first claim the loop joins the hosts: it settles what earlier processes under this host's name left
// open (see Agendamento::Join) and writes this host's first heartbeat; from then until the scheduler stops, the
// heartbeat (see heartbeat.h) tells the other hosts that this one lives.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "data/connection_factory.h"
#include "data/execution_store.h"
#include "ops/application_log.h"
#include "ops/base_url.h"
#include "platform/clock/clock.h"
#include "platform/metrics/metrics.h"
#include "scheduling/dispatcher.h"
#include "scheduling/heartbeat.h"
#include "scheduling/run_log_writer.h"
#include "scheduling/scheduler_run.h"
#include "scheduling/scheduler_settings.h"
#include "scheduling/scheduler_waiter.h"

namespace scheduling {

// Everything the scheduler works with; the module gives the real ones, tests their own.
struct SchedulerContext {
  data::ConnectionFactory connections;
  ops::BaseURL base_url;
  const clocks::Clock& clock;  // outlives the scheduler
  std::unique_ptr<Waiter> waiter;
  ops::ApplicationLog log;
  SchedulerSettings settings;
  metrics::SchedulerMetrics& metrics;  // outlives the scheduler
};

class Scheduler {
 public:
  // Starts the thread.
  explicit Scheduler(SchedulerContext context);
  // Stop.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Wakes the thread and joins it, then stops the dispatcher (calls in flight are aborted and leave their error
  // rows), writes the rows still queued and stops the heartbeat, leaving the table of hosts. Idempotent.
  void Stop();

  // Returns once the calls handed over so far have ended and their rows are written (tests, benchmarks).
  void WaitUntilIdle();

  // A run of schedule `id` asked by `usuario` over the API, now (see Agendamento::RunNow); from any thread. A claim
  // older than the one a run expires does not count as a call in flight. Throws what the database throws.
  data::ManualRun RunNow(std::int64_t id, const std::string& usuario);

 private:
  // A local minute as calendar fields, ordered.
  using LocalMinute = std::tuple<int, int, int, int, int>;

  // Where the loop goes on from, read from the database: the minute after the last one claimed by any host (the
  // current one on a fresh database); refused when the database lacks the tables of executions, nothing when it
  // cannot be read now.
  struct Resumption {
    bool refused = false;
    std::optional<std::chrono::system_clock::time_point> next;
  };

  void Loop(std::stop_token stop);
  Resumption Resume(std::chrono::system_clock::time_point current);
  // Settles what earlier processes under this host's name left open.
  void Join(Agendamento& worker);
  // False when the run failed (and was logged): the minute is to be tried again.
  bool RunMinute(std::chrono::system_clock::time_point minute);
  void RecordMissed(std::chrono::system_clock::time_point minute);
  RunContext RunContextOf();
  // The application log; when even that fails, stderr, so the scheduler never fails silently.
  void Log(std::string_view message) const;

  SchedulerContext context_;
  std::string host_;
  int pid_;
  std::chrono::system_clock::time_point started_;
  bool joined_ = false;  // the loop's until it is joined
  std::optional<LocalMinute> last_run_;
  std::string last_refusal_;
  RunLogWriter run_log_;
  Dispatcher dispatcher_;
  Heartbeat heartbeat_;  // started by the loop once it has joined the hosts
  std::jthread thread_;  // last: starts once everything it uses exists
};

// The module's scheduler: the settings `configured` as the module read them, the module's setup file and the pooled
// definition of the schedule database in `connections` (which outlives the scheduler, as `metrics` does) logged in with
// `credentials`, the real clock and the application log. Null when QUORVANE_SCHEDULER is "off". Throws
// std::runtime_error for a scheduler setting that could not be read.
std::unique_ptr<Scheduler> StartAgendamentos(db::ConnectionManager& connections, metrics::SchedulerMetrics& metrics,
                                             const SchedulingSettings& configured,
                                             const settings::Parsed<data::DatabaseCredentials>& credentials);

}  // namespace scheduling
