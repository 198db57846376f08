// The one source of time of the service. Code that decides by time (the scheduler, pool expiry, housekeeping,
// audit columns) takes a Clock, so tests can move time instead of waiting for it.
#pragma once

#include <chrono>
#include <mutex>

namespace clocks {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time: what schedules, file ages and log lines are about.
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Monotonic time: what time-outs and idle periods are measured with.
  virtual std::chrono::steady_clock::time_point SteadyNow() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point SteadyNow() const override { return std::chrono::steady_clock::now(); }
};

// The process-wide real clock.
inline const Clock& RealClock() {
  static const SystemClock instance;
  return instance;
}

// A clock that moves only when told; thread-safe. Set may move the wall clock backwards (a correction), while
// Advance moves both clocks forward together.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start) : now_(start) {}

  std::chrono::system_clock::time_point Now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::steady_clock::time_point SteadyNow() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  void Advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    steady_ += by;
  }
  void Set(std::chrono::system_clock::time_point to) {
    std::lock_guard lock(mutex_);
    now_ = to;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
  std::chrono::steady_clock::time_point steady_{};
};

}  // namespace clocks
