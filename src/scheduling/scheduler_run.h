// One run of the scheduler: the worker of one clock minute. It selects the active schedules due at that minute by
// the rules of clocks::DueWindows (the minute's local "hh:nn" on its local weekday, after a gap in the local clock
// the times of the gap too, nothing at a minute the local clock shows again), rewrites callback URLs of the public
// API base to the internal base once, and claims their slots in batches (see data/execution_store.h), handing each
// batch this host won to the dispatcher as soon as its claims are committed; the dispatcher calls each with an
// anonymous token and hands each slot's end to the run-log writer. The worker has its own connection of the schedule
// database's pooled definition, closed when it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/connection_factory.h"
#include "data/data_set_factory.h"
#include "data/execution_store.h"
#include "ops/base_url.h"
#include "platform/clock/clock.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "scheduling/dispatcher.h"
#include "scheduling/run_log_writer.h"
#include "scheduling/scheduler_settings.h"

namespace scheduling {

// What a run needs from its scheduler; everything outlives the run.
struct RunContext {
  const data::ConnectionFactory& connections;
  const ops::BaseURL& base_url;
  const clocks::Clock& clock;  // dates the claims, and the run-log row of a run that cannot be handed over
  const SchedulerSettings& settings;
  RunLogWriter& run_log;
  Dispatcher& dispatcher;
  const std::string& host;  // this host's name and process, on its claims
  int pid;
};

// What a run tells its scheduler about the rewrite of callback URLs.
struct RunOutcome {
  bool rewritten = false;       // at least one callback URL was rewritten
  std::string rewrite_refusal;  // why URLs that wait for a rewrite were called as stored; empty when none was
  std::int64_t expired = 0;     // claims of hosts that went away, made missed
};

class Agendamento {
 public:
  // Binds the connection to the definition (registered on first use; setup-file errors raise here).
  explicit Agendamento(const RunContext& context);

  // The run for the clock minute `minute`: reads its due callbacks, claims them (a claim of a host whose heartbeat
  // lies before `dead_before` holding nothing back) and hands what this host won to the dispatcher, in due-list
  // order, then closes the minute in the dispatcher, stores it as fully claimed and expires the claims older than
  // `stale_before`. A failure raises (the minute closed), and the slots not claimed yet are left to other hosts, or
  // to a later run of the same minute.
  RunOutcome Execute(const data::SlotMinute& minute, std::chrono::system_clock::time_point stale_before,
                     std::chrono::system_clock::time_point dead_before);

  // Before this process (started at `inicio`) claims anything: the open claims of each earlier process under this
  // host's name become missed (one that `runs` says is gone, and one that had this process's number before
  // `inicio`) and their rows go. Returns the processes settled, each with the claims it had open.
  std::vector<std::pair<data::HostProcess, std::int64_t>> Join(std::chrono::system_clock::time_point inicio,
                                                               const std::function<bool(int pid)>& runs);

  // Records the slots of `minute` that no host claimed as missed (a minute outside the catch-up window); returns
  // how many it recorded.
  std::size_t RecordMissed(const data::SlotMinute& minute);

  // Runs schedule `id` now, whatever its state and times: claims a manual run of the current clock minute for
  // `usuario` (see data::ExecutionStore::ClaimManual, with `stale_before` and the settings' runs per user and minute)
  // and hands it to the dispatcher as a batch of its own. A run claimed that the dispatcher cannot take ends failed,
  // with its run-log row, before the error is raised.
  data::ManualRun RunNow(std::int64_t id, const std::string& usuario,
                         std::chrono::system_clock::time_point stale_before);

  // Whether the database has the tables of executions; the minute after the last one fully claimed, or nullopt
  // for a database where none was.
  bool Installed();
  std::optional<std::chrono::system_clock::time_point> NextAfterProgress();

 private:
  std::vector<data::CallBack> GetCallBacks(const data::SlotMinute& minute, RunOutcome& outcome);
  // A query of the schedules' callbacks, their order and conditions to be added.
  db::Query& NewCallBackQuery(data::DataSetFactory& factory);
  // The callbacks at `minute` of the rows of `query`, opened here; several rows of one schedule in a row are one
  // callback.
  std::vector<data::CallBack> ReadCallBacks(db::Query& query, const data::SlotMinute& minute, RunOutcome& outcome);
  std::string GetCallBackURL(db::Query& row, RunOutcome& outcome);

  const RunContext& context_;
  std::unique_ptr<db::Connection> connection_;
  data::ExecutionStore executions_;
};

}  // namespace scheduling
