// A step that runs every period on a thread of its own, for the service's background loops. The wait is on a
// condition variable with the thread's stop token, so Stop and a new period take effect at once instead of after
// the period.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace clocks {

class PeriodicTask {
 public:
  // When the first step of a started task runs.
  enum class FirstStep {
    kAfterPeriod,
    // As soon as the thread runs, even when Stop came first: every Start is followed by one step.
    kAtStart,
  };
  // Must not throw; Start, Stop and SetPeriod of its own task must not be called from it.
  using Step = std::function<void()>;

  PeriodicTask(std::chrono::milliseconds period, Step step, FirstStep first = FirstStep::kAfterPeriod);
  // Stop.
  ~PeriodicTask();
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  // Starts the thread unless it runs. Each period is counted from the end of the step before.
  void Start();
  // Wakes the thread, lets a step in progress finish and joins; nothing when it does not run. Start may follow.
  void Stop();
  // A wait in progress starts again with the new period.
  void SetPeriod(std::chrono::milliseconds period);
  // One step on the calling thread, whether the task runs or not. Steps never overlap.
  void RunOnce();

 private:
  void Loop(std::stop_token stop);

  const Step step_;
  const FirstStep first_;
  std::mutex control_mutex_;  // Start and Stop may come from different threads
  std::mutex step_mutex_;
  std::mutex mutex_;  // period_ and period_changes_
  std::condition_variable_any wake_;
  std::chrono::milliseconds period_;
  unsigned long long period_changes_ = 0;
  std::jthread thread_;
};

}  // namespace clocks
