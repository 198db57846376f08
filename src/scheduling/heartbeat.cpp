/*
 * Each step writes this host's beat, then goes through the stored hosts and settles those whose
 * beat is older than DeadBefore answers. A step that throws clears beating_since_, so DeadBefore
 * falls back to the epoch until three periods of unbroken beats have passed. The steps and Leave
 * share the connection and the store without a lock, while mutex_ guards the two moments that
 * DeadBefore reads from other threads.
 */
#include "scheduling/heartbeat.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/clock/format.h"

namespace scheduling {
namespace {

constexpr int kPeriodsOfSilence = 3;

}  // namespace

Heartbeat::Heartbeat(Connect connect, const clocks::Clock& clock, std::chrono::seconds period, data::HostProcess self,
                     Log log, metrics::SchedulerMetrics& metrics)
    : connect_(std::move(connect)),
      clock_(clock),
      period_(period),
      self_(std::move(self)),
      log_(std::move(log)),
      metrics_(metrics),
      task_(std::chrono::duration_cast<std::chrono::milliseconds>(period), [this] { Step(); }) {}

Heartbeat::~Heartbeat() {
  Stop();
}

void Heartbeat::RunOnce() {
  task_.RunOnce();
}

void Heartbeat::Start() {
  task_.Start();
}

void Heartbeat::Stop() {
  task_.Stop();
}

void Heartbeat::Leave() {
  // Joined first: Store() and what it fills are not locked, so no step may run beside the settling
  // below.
  Stop();
  try {
    if (const auto settled = Store().Settle(self_, clock_.Now()); settled && *settled > 0) {
      metrics_.Missed(static_cast<std::size_t>(*settled));
    }
  } catch (const std::exception& error) {
    log_(std::string("a saída deste host não foi registrada: ") + error.what());
  }
}

std::chrono::system_clock::time_point Heartbeat::DeadBefore() const {
  const auto now = clock_.Now();
  std::lock_guard lock(mutex_);
  if (!beating_since_ || now - *beating_since_ < kPeriodsOfSilence * period_) return {};
  // Never later than this host's own last beat allows: its own row is never dead in its own eyes, even when the beat
  // came late.
  return std::min(now - kPeriodsOfSilence * period_, last_beat_ - (kPeriodsOfSilence - 1) * period_);
}

data::ExecutionStore& Heartbeat::Store() {
  if (store_ == nullptr) {
    std::unique_ptr<db::Connection> connection = connect_();
    // Built before connection_ takes ownership: a throw here leaves store_ null, and the next call
    // connects anew.
    store_ = std::make_unique<data::ExecutionStore>(*connection, self_.host, self_.pid);
    connection_ = std::move(connection);
  }
  return *store_;
}

void Heartbeat::Step() {
  try {
    data::ExecutionStore& store = Store();
    const auto now = clock_.Now();
    store.Beat(self_.inicio, now);
    {
      std::lock_guard lock(mutex_);
      if (!beating_since_) beating_since_ = now;
      last_beat_ = now;
    }
    if (failing_) {
      failing_ = false;
      log_("o batimento deste host voltou a ser gravado");
    }
    // Outside the block above, since DeadBefore locks the same mutex, which is not recursive.
    const auto dead_before = DeadBefore();
    std::size_t live = 0;
    for (const data::HostProcess& host : store.Hosts()) {
      if (host == self_ || host.batida >= dead_before) {
        ++live;
        continue;
      }
      // Another host may be settling it right now: then that host counts it.
      const auto settled = store.Settle(host, now);
      if (!settled) continue;
      metrics_.HostSettled(static_cast<std::size_t>(*settled));
      metrics_.Missed(static_cast<std::size_t>(*settled));
      log_("o host " + host.host + " (processo " + std::to_string(host.pid) + ") não dá sinal desde " +
           clocks::FormatDateTime(host.batida) + "; " + std::to_string(*settled) +
           " chamadas abertas dele foram registradas como perdidas");
    }
    metrics_.LiveHosts(live);
  } catch (const std::exception& error) {
    {
      std::lock_guard lock(mutex_);
      // A throw from Hosts or Settle lands here too, even with the beat written, and restarts the
      // three-period wait.
      beating_since_.reset();
    }
    if (!failing_) {
      failing_ = true;
      log_(std::string("o batimento deste host não foi gravado: ") + error.what());
    }
  }
}

}  // namespace scheduling
