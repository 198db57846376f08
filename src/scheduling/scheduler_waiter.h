// How the scheduler's loop waits for a wall-clock moment. The real waiter sleeps on the system clock; tests give
// one that returns when they move a manual clock, so minutes pass without waiting for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace scheduling {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Returns once the wall clock has reached `until` or `stop` is requested, whichever comes first. May return
  // early; callers look at the clock again.
  virtual void WaitUntil(std::chrono::system_clock::time_point until, std::stop_token stop) = 0;
};

class SystemWaiter final : public Waiter {
 public:
  void WaitUntil(std::chrono::system_clock::time_point until, std::stop_token stop) override;

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
};

}  // namespace scheduling
