#include "scheduling/scheduler_waiter.h"

namespace scheduling {

void SystemWaiter::WaitUntil(std::chrono::system_clock::time_point until, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Nothing else notifies: only the deadline or the stop request ends the wait. The deadline is on the system
  // clock, so a clock set forward ends it early and the loop sees the new time.
  wake_.wait_until(lock, stop, until, [] { return false; });
}

}  // namespace scheduling
