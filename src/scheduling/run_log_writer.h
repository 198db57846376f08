// The scheduler's run-log rows in AGENDAMENTO_LOG, and the ends of the slots' executions, written by a thread of their
// own so that the calls that end together (hundreds within a second) never wait on the database. Each row is dated by
// the local date and time of its moment, its text (see run_log.h) repaired to UTF-8 with every NUL byte as U+FFFD (so
// every line of it is kept on both engines), with the user 'API'.
//
// The rows found queued together are written in one transaction with one commit, through one prepared statement;
// the thread never waits for more rows, so a row waits at most for the commit in progress. A batch that fails is
// rolled back and its rows written again one per transaction, so one bad row, or a connection lost and found
// again, costs no other row. A row that still fails becomes a line of the application log (stderr when even that
// fails): no row is lost silently.
//
// While the database cannot be reached (the connection is lost, or cannot be made), the rows that fail so are kept
// in memory, at most kMaxHeld of them, and written once it answers again, tried every kRetry; a row that could not be
// written within the catch-up window of its first failure, or beyond kMaxHeld (the oldest first), or still held when
// the writer stops, is reported as above with its full text.
//
// The queue has no bound: its rows come from calls, whose number in flight the dispatcher bounds, and the thread
// empties it faster than calls end unless the database stops answering.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "data/execution_store.h"
#include "ops/application_log.h"
#include "platform/db/connection.h"
#include "platform/http/response.h"
#include "platform/metrics/metrics.h"

namespace scheduling {

struct RunLogRow {
  std::chrono::system_clock::time_point moment;      // when the call ended
  std::string text;                                  // any bytes; empty: no run-log row, only the execution's end
  std::optional<data::ExecutionEnd> execution = {};  // written in the same transaction, with the run-log row's id
};

// A slot that ended, and what came of it.
struct SlotEnded {
  // An answer to the request sent to `request_url`: the row shows its content (cut as the request's cap cut it),
  // status and URL; the execution ends answered (2xx) or failed.
  struct Answer {
    http::Response response;
    std::string request_url;
  };
  // No answer: the row says `message` after "Erro: "; the execution ends in `estado`.
  struct Error {
    std::string message;
    const char* estado = nullptr;
  };
  // Claimed and never called: no row; the execution ends missed.
  struct Dropped {};
  using Outcome = std::variant<Answer, Error, Dropped>;

  data::CallBack slot;
  std::chrono::system_clock::time_point moment;  // when it ended
  Outcome outcome;
};

class RunLogWriter {
 public:
  // A new connection of the writer's own.
  using Connect = std::function<std::unique_ptr<db::Connection>()>;

  static constexpr std::size_t kMaxHeld = 100'000;
  static constexpr std::chrono::seconds kRetry{1};

  // Starts the thread, which writes on a connection that `connect` makes when the first rows come (again after a
  // failure to make it: a setup file that is not there yet costs the rows of that moment only), keeps what fails
  // for want of the database for `hold` at most, and reports the rows it could not write to `log`. The length of its
  // queue goes to `metrics`, which outlives the writer.
  RunLogWriter(Connect connect, std::chrono::minutes hold, ops::ApplicationLog log, metrics::SchedulerMetrics& metrics);
  // Stop.
  ~RunLogWriter();
  RunLogWriter(const RunLogWriter&) = delete;
  RunLogWriter& operator=(const RunLogWriter&) = delete;

  // Queues `row`; from any thread, never waits on the database.
  void Write(RunLogRow row);
  // Queues the row of a slot that ended (none for a dropped one) with its execution's end, when it was claimed.
  void DoLog(SlotEnded ended);
  // Returns once every row queued before the call is written or reported.
  void Flush();
  // Writes every row queued, tries the held ones once more and reports what fails, then joins. Idempotent.
  void Stop();

 private:
  // A row that failed for want of the database, since when.
  struct Held {
    RunLogRow row;
    std::chrono::steady_clock::time_point since;
  };

  void Loop(std::stop_token stop);
  // Writes `rows`; keeps in `held_` what fails for want of the database, unless `stopping`. Returns how many rows it
  // wrote or reported.
  std::size_t WriteBatch(std::vector<Held>& rows, bool stopping);
  // Runs the insert for each of `rows` in one transaction and commits; on an error nothing of it stays.
  void WriteInTransaction(std::span<const Held> rows);
  void Report(const RunLogRow& row, std::string_view error) const;

  Connect connect_;
  const std::chrono::minutes hold_;
  std::vector<Held> held_;  // the thread's
  std::unique_ptr<db::Connection> connection_;
  std::unique_ptr<db::Query> insert_;                 // prepared once, kept across batches
  std::unique_ptr<data::ExecutionStore> executions_;  // the same, for the executions' ends
  ops::ApplicationLog log_;
  metrics::SchedulerMetrics& metrics_;

  std::mutex mutex_;
  std::condition_variable_any queued_rows_;  // wakes the thread
  std::condition_variable written_;          // wakes Flush
  std::vector<RunLogRow> queue_;
  std::uint64_t queued_ = 0;  // rows ever queued
  std::uint64_t done_ = 0;    // rows ever written or reported
  std::jthread thread_;       // last: starts once everything it uses exists
};

}  // namespace scheduling
