// The scheduler's calls in flight: one thread (an http::Client) drives every call of every minute at once, up to
// the concurrency setting, the rest queued in due-list order. A call keeps its two steps on one request object: the
// anonymous-token GET, then the callback, which carries the token cookie only when it goes to the origin (scheme,
// host and port) that set it. With an allow-list of callback hosts, the token request may reach the exact origin of
// the authentication service's URL whatever the list says, and every other hop of either request must pass the
// list. Each call leaves one run-log row when it ends: the dispatcher hands the slot and what came of it to the
// run-log writer, which writes the row and the execution's end.
//
// The calls come claimed (see data/execution_store.h), a minute's in one hand-over or several, until the minute is
// closed. Per minute: its first token
// request goes alone, and the others of that minute follow once a token was granted; a refused token ends the
// launching of that minute's calls (those started finish, the others are dropped as missed), and a token request
// that fails lets the next call of the minute try alone. A slot claimed as skipped (its schedule's previous call
// had not ended) leaves an error row and is not called. Once every call of a minute has ended, one application-log
// line sums the minute up: due, called, failed, skipped and the largest start lag (the start of a callback request
// after the minute's start).
//
// A run asked over the API is a batch of its own, apart from its minute's: its own token request, and no summary
// (its run-log row is its record); a stop drops or aborts it like any call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "data/execution_store.h"
#include "ops/base_url.h"
#include "platform/clock/clock.h"
#include "platform/http/client.h"
#include "platform/metrics/metrics.h"
#include "scheduling/run_log_writer.h"
#include "scheduling/scheduler_settings.h"

namespace scheduling {

// What the dispatcher works with; everything outlives it.
struct DispatcherContext {
  const ops::BaseURL& base_url;
  const clocks::Clock& clock;  // start lags, and the moments the calls end
  const SchedulerSettings& settings;
  RunLogWriter& run_log;
  std::function<void(std::string_view)> log;  // the application log, for the minutes' summaries
  metrics::SchedulerMetrics& metrics;
};

class Dispatcher {
 public:
  explicit Dispatcher(DispatcherContext context);
  // Stop.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Hands over claimed calls of `minute`, in due-list order. Returns at once. Throws what reading the
  // authentication service's URL from the setup file throws, and nothing of these calls is called then.
  void Launch(const data::SlotMinute& minute, std::vector<data::CallBack> callbacks);
  // Ends the hand-overs of `minute`: its summary line is written once its calls handed over so far have ended (at
  // once when none is left). A later hand-over of the same minute starts a minute of its own.
  void CloseMinute(const data::SlotMinute& minute);
  // Hands over a claimed manual run as a batch of its own. Returns at once; throws as Launch does.
  void LaunchManual(data::CallBack callback);

  // Returns once no call is waiting or in flight and every run-log row is written or reported.
  void WaitUntilIdle();

  // Drops the calls not started, aborts every call in flight (each leaves its error row) and joins the thread.
  // Idempotent.
  void Stop();

 private:
  struct Minute;
  struct Call;

  enum class Batch { kMore, kLast, kManual };

  void HandOver(const data::SlotMinute& minute, std::vector<data::CallBack> callbacks, Batch batch);

  // All of these run on the client's thread.
  void Accept(const std::shared_ptr<Minute>& minute, std::vector<data::CallBack> callbacks);
  // Queues the next call of a minute whose token is not granted yet, alone.
  void ReleaseOne(Minute& minute);
  // Starts queued calls while there is room.
  void Pump();
  void StartCall(std::shared_ptr<Call> call);
  void OnToken(std::shared_ptr<Call> call, http::Result result);
  // The second step, on the request that brought the token, whose granted answer is `token`.
  void SendCallBack(const std::shared_ptr<Call>& call, const http::Response& token);
  void OnAnswer(std::shared_ptr<Call> call, http::Result result);
  // Hands `slot` and `outcome`, with the clock's moment, to the run-log writer.
  void Ended(data::CallBack slot, SlotEnded::Outcome outcome);
  // A call that ended, `failed` or not (its row is handed over).
  void Finish(Call& call, bool failed);
  // A call dropped before it started: no row, counted as skipped.
  void Drop(Call& call);
  void Done(Minute& minute);
  // One fewer call or launch outstanding; wakes WaitUntilIdle at zero.
  void Release();

  DispatcherContext context_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t outstanding_ = 0;  // launches not yet accepted, and calls not yet ended; under mutex_

  // The client's thread's own.
  std::deque<std::shared_ptr<Call>> queue_;
  std::size_t in_flight_ = 0;
  // Minutes with more hand-overs to come.
  std::map<std::chrono::system_clock::time_point, std::shared_ptr<Minute>> minutes_;
  bool stopping_ = false;

  http::Client client_;  // last: its thread ends before the rest goes
};

}  // namespace scheduling
