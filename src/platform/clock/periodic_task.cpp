/*
 * Repeats a step on a background thread, waiting one period after each run ends before the next
 * begins. Separate mutexes guard starting and stopping, the period with its change counter, and
 * the step itself, so a direct RunOnce never overlaps a run of the loop. After Stop the task can
 * be started again.
 */
#include "platform/clock/periodic_task.h"

#include <utility>

namespace clocks {

PeriodicTask::PeriodicTask(std::chrono::milliseconds period, Step step, FirstStep first)
    : step_(std::move(step)), first_(first), period_(period) {}

PeriodicTask::~PeriodicTask() {
  // Joins the thread before any member the loop uses is destroyed.
  Stop();
}

void PeriodicTask::Start() {
  std::lock_guard control(control_mutex_);
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { Loop(std::move(stop)); });
}

void PeriodicTask::Stop() {
  std::lock_guard control(control_mutex_);
  if (!thread_.joinable()) return;
  thread_.request_stop();  // wakes the wait on wake_ through the stop token
  // The step must not call Stop, since its thread would then be joining itself.
  thread_.join();
}

void PeriodicTask::SetPeriod(std::chrono::milliseconds period) {
  {
    std::lock_guard lock(mutex_);
    period_ = period;
    ++period_changes_;
  }
  wake_.notify_all();
}

void PeriodicTask::RunOnce() {
  std::lock_guard lock(step_mutex_);
  step_();
}

void PeriodicTask::Loop(std::stop_token stop) {
  if (first_ == FirstStep::kAtStart) RunOnce();
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const unsigned long long seen = period_changes_;
    // True means the period changed, so a full wait starts over with the new one; false means
    // time-out or stop, told apart next.
    if (wake_.wait_for(lock, stop, period_, [&] { return period_changes_ != seen; })) continue;
    if (stop.stop_requested()) return;
    // Released during the step so that SetPeriod need not wait for a long run.
    lock.unlock();
    RunOnce();
    lock.lock();
  }
}

}  // namespace clocks
