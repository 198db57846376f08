// This host's liveness among the hosts that share the schedule database: a thread that does nothing but write the
// host's heartbeat into AGENDAMENTO_HOST every period, so a long minute never delays it, and settle the hosts whose
// heartbeat is older than three periods (their open claims recorded missed, their rows removed; see
// data::ExecutionStore::Settle). A host judges others only after it has beaten for three periods without a break:
// after an outage of the database every heartbeat is old, and the hosts that live need that long to beat again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "data/execution_store.h"
#include "platform/clock/clock.h"
#include "platform/clock/periodic_task.h"
#include "platform/db/connection.h"
#include "platform/metrics/metrics.h"

namespace scheduling {

class Heartbeat {
 public:
  // A new connection of the heartbeat's own.
  using Connect = std::function<std::unique_ptr<db::Connection>()>;
  using Log = std::function<void(std::string_view)>;

  // This process (`host`, `pid`, started at `inicio`) beats every `period` by `clock` on a connection that `connect`
  // makes (again after a failure); its lines go to `log`, its counts to `metrics` (which outlives it).
  Heartbeat(Connect connect, const clocks::Clock& clock, std::chrono::seconds period, data::HostProcess self, Log log,
            metrics::SchedulerMetrics& metrics);
  // Stop.
  ~Heartbeat();
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  // One beat on the calling thread: the first, before the thread starts.
  void RunOnce();
  // Starts the thread, whose first beat comes a period later.
  void Start();
  // Joins the thread. Idempotent.
  void Stop();
  // Joins the thread and leaves: this host's open claims (ends that could not be written) become missed and its row
  // goes, so that no host waits three periods for it. Its failure goes to the log.
  void Leave();

  // Heartbeats older than this are dead hosts'; the distant past (no host is dead) until this host has beaten for
  // three periods without a break. From any thread.
  std::chrono::system_clock::time_point DeadBefore() const;

 private:
  void Step();
  data::ExecutionStore& Store();

  Connect connect_;
  const clocks::Clock& clock_;
  const std::chrono::seconds period_;
  const data::HostProcess self_;
  Log log_;
  metrics::SchedulerMetrics& metrics_;
  std::unique_ptr<db::Connection> connection_;  // the thread's, made on the first beat
  std::unique_ptr<data::ExecutionStore> store_;
  bool failing_ = false;  // one line per outage, not one per beat

  mutable std::mutex mutex_;
  std::optional<std::chrono::system_clock::time_point> beating_since_;  // the first beat after the last failure
  std::chrono::system_clock::time_point last_beat_{};
  clocks::PeriodicTask task_;  // last: its steps read the members above
};

}  // namespace scheduling
