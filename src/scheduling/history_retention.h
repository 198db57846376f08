// Retention of the scheduler's history: executions (AGENDAMENTO_EXE) whose slot is older than the retention, and the
// scheduler's own run-log rows (AGENDAMENTO_LOG rows of the user 'API') dated before it. Change-log rows written for
// a user are never touched. A pass then folds each schedule's rows of the executions' totals (AGENDAMENTO_TOTAL) into
// one, also when the retention keeps everything. It is upkeep of the database, not scheduling, so it runs on hosts
// whose scheduler is off too: one pass at start, then one an hour, on a thread of its own, which folds the totals
// alone every few minutes in between, so that a count of every execution never sums many rows.
//
// A pass removes rows in batches, each in a transaction of its own, so that no transaction grows with the table.
// Hosts may run passes at once: a row that another host's open transaction is removing is left to it, and a batch
// that could remove nothing ends the pass (the other host goes on with the rest).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/connection_factory.h"
#include "data/execution_store.h"
#include "ops/application_log.h"
#include "platform/clock/clock.h"
#include "platform/clock/periodic_task.h"
#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/settings/parsed.h"
#include "platform/settings/reader.h"

namespace scheduling {

class HistoryRetention {
 public:
  static constexpr std::chrono::hours kPeriod{1};
  static constexpr std::chrono::minutes kFoldPeriod{5};
  static constexpr std::size_t kBatch = 1000;
  static constexpr std::uint32_t kDefaultDays = 90;
  // A longer retention is read as this one (a century): the moment it reaches back to must stay representable.
  static constexpr std::uint32_t kMaxDays = 36500;

  // A new connection of the pass's own.
  using Connect = std::function<std::unique_ptr<db::Connection>()>;

  struct Removed {
    std::int64_t executions = 0;
    std::int64_t run_log = 0;
    std::int64_t batches = 0;        // transactions of removals committed
    std::int64_t totals_folded = 0;  // schedules whose rows of totals became one (or none, summing to 0)
  };

  // Keeps `days` days back from `clock`'s now (0: everything), removing `batch` rows, or folding the totals of
  // `batch` schedules, per transaction; each pass's line and its failures go to `log`.
  HistoryRetention(Connect connect, const clocks::Clock& clock, ops::ApplicationLog log, std::uint32_t days,
                   std::size_t batch = kBatch);
  // Stop.
  ~HistoryRetention();
  HistoryRetention(const HistoryRetention&) = delete;
  HistoryRetention& operator=(const HistoryRetention&) = delete;

  // Starts the thread: a pass at once, then one every kPeriod, and the totals folded every kFoldPeriod between.
  void Start();
  // Ends a pass in progress after its current batch and joins the thread.
  void Stop();

  // One pass on the calling thread; writes its line with the two counts of removals (none when the retention keeps
  // everything). Database errors reach the caller (the batches committed before stay done).
  Removed Pass();

  // One step of the thread, on the calling thread: a pass when the last one began kPeriod ago by the clock (or there
  // was none), else only the fold of the totals. Its failures go to the log.
  void RunOnce();

  // QUORVANE_HISTORY_RETENTION_DAYS (or its _FILE form): whole days, 0 keeps everything; unset gives kDefaultDays.
  static settings::Parsed<std::uint32_t> ReadDays(const settings::Reader& reader);
  // The days `setting` holds, or kDefaultDays when it could not be read, with one line in `log` naming the setting.
  static std::uint32_t DaysSetting(const settings::Parsed<std::uint32_t>& setting, const ops::ApplicationLog& log);

 private:
  void Step();
  // The removals when `remove`, then the fold of the totals, on a connection of its own.
  Removed Upkeep(bool remove);
  // The removals: executions through `executions`, the run-log rows on `connection`.
  Removed RemoveOld(db::Connection& connection, data::ExecutionStore& executions);

  Connect connect_;
  const clocks::Clock& clock_;
  ops::ApplicationLog log_;
  std::uint32_t days_;
  std::size_t batch_;
  std::atomic<bool> stopping_{false};
  std::optional<std::chrono::steady_clock::time_point> last_pass_;  // steps never overlap
  clocks::PeriodicTask task_;                                       // last: its steps read the members above
};

// The module's retention on its schedule database, started: the days of `days_setting` as DaysSetting reads them,
// logged in with `credentials`.
std::unique_ptr<HistoryRetention> StartHistoryRetention(db::ConnectionManager& connections,
                                                        const settings::Parsed<std::uint32_t>& days_setting,
                                                        const settings::Parsed<data::DatabaseCredentials>& credentials);

}  // namespace scheduling
