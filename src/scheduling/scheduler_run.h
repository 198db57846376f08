// One run of the scheduler: the worker of one clock minute. It selects the active schedules due at that minute's
// "hh:nn" on that minute's weekday, rewrites callback URLs of the public API base to the internal base once, and
// calls each callback with an anonymous token, leaving one run-log row per callback. The worker has its own
// connection of the schedule database's pooled definition, closed when it goes.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "data/connection_factory.h"
#include "ops/base_url.h"
#include "platform/clock/clock.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "scheduling/callback.h"
#include "scheduling/scheduler_settings.h"

namespace scheduling {

// What a run needs from its scheduler; everything outlives the run.
struct RunContext {
  const data::ConnectionFactory& connections;
  const ops::BaseURL& base_url;
  const clocks::Clock& clock;  // dates the run-log rows
  const SchedulerSettings& settings;
};

// What a run tells its scheduler about the rewrite of callback URLs.
struct RunOutcome {
  bool rewritten = false;       // at least one callback URL was rewritten
  std::string rewrite_refusal;  // why URLs that wait for a rewrite were called as stored; empty when none was
};

class Agendamento {
 public:
  // Binds the connection to the definition (registered on first use; setup-file errors raise here).
  explicit Agendamento(const RunContext& context);

  // The run for the clock minute `minute`. Callbacks go out one after another, each with the headers of its slot;
  // a failing callback (a host the allow-list refuses too) leaves an error row and the next one goes on, a refused
  // token ends the run, and so does `stop` (the transfer in flight is aborted and leaves its error row). Failures
  // outside a callback (the due query, a rewrite, an error row that cannot be written) raise.
  RunOutcome Execute(std::chrono::system_clock::time_point minute, std::stop_token stop);

 private:
  std::vector<CallBack> GetCallBacks(std::chrono::system_clock::time_point minute, RunOutcome& outcome);
  // The weekday flag column of the minute's local weekday.
  static const char* GetDayOfWeekColumn(std::chrono::system_clock::time_point minute);
  std::string GetCallBackURL(db::Query& row, RunOutcome& outcome);
  // Sends one callback; raises what the guard turns into an error row. False when the run must end.
  bool Dispatch(const CallBack& callback, std::chrono::system_clock::time_point minute, std::stop_token stop);

  const RunContext& context_;
  std::unique_ptr<db::Connection> connection_;
};

}  // namespace scheduling
