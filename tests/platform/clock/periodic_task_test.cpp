#include "platform/clock/periodic_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <ostream>
#include <thread>

namespace clocks {
namespace {

using namespace std::chrono_literals;
using FirstStep = PeriodicTask::FirstStep;

// Longer than any test runs: a task that is seen to step or stop with it did so because it was woken.
constexpr std::chrono::milliseconds kNever = 24h;

// Counts the steps of a task and lets a test wait for a number of them.
class StepCounter {
 public:
  PeriodicTask::Step Step() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++steps_;
      changed_.notify_all();
    };
  }
  void WaitFor(int steps) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return steps_ >= steps; });
  }
  int Steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int steps_ = 0;
};

struct StopCase {
  const char* label;
  FirstStep first;
  std::chrono::milliseconds period;
  int awaited;   // steps the test waits for before it stops the task
  int at_least;  // steps counted once Stop returned
  int at_most;

  friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.label; }
};

class PeriodicTaskStop : public testing::TestWithParam<StopCase> {};

// Stop returns at once whatever the task waits for, and no step follows it.
TEST_P(PeriodicTaskStop, WakesTheWaitAndJoins) {
  const StopCase& c = GetParam();
  StepCounter counter;
  PeriodicTask task(c.period, counter.Step(), c.first);
  task.Start();
  counter.WaitFor(c.awaited);
  task.Stop();
  const int steps = counter.Steps();
  EXPECT_GE(steps, c.at_least);
  EXPECT_LE(steps, c.at_most);
  task.Stop();  // again: nothing to do
  EXPECT_EQ(counter.Steps(), steps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeriodicTaskStop,
    testing::Values(StopCase{"WaitingForTheFirstPeriod", FirstStep::kAfterPeriod, kNever, 0, 0, 0},
                    StopCase{"FirstStepAtStartThenWaiting", FirstStep::kAtStart, kNever, 1, 1, 1},
                    StopCase{"FirstStepAtStartAlsoWhenStopFollowsAtOnce", FirstStep::kAtStart, kNever, 0, 1, 1},
                    StopCase{"SteppingEveryMillisecond", FirstStep::kAfterPeriod, 1ms, 3, 3, 1 << 30}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.label; });

// The step that runs when Stop is called ends before Stop returns.
TEST(PeriodicTask, StepInProgressFinishesBeforeStopReturns) {
  std::latch step_started(1);
  std::latch stop_called(1);
  std::atomic<bool> step_finished = false;
  std::atomic<bool> stop_returned = false;
  PeriodicTask task(
      kNever,
      [&] {
        step_started.count_down();
        stop_called.wait();
        EXPECT_FALSE(stop_returned);
        step_finished = true;
      },
      FirstStep::kAtStart);
  task.Start();
  step_started.wait();
  std::jthread stopper([&] {
    stop_called.count_down();
    task.Stop();
    stop_returned = true;
    EXPECT_TRUE(step_finished);
  });
}

TEST(PeriodicTask, RunOnceRunsAStepOnTheCallingThreadWithoutStarting) {
  std::thread::id ran_on;
  int steps = 0;
  PeriodicTask task(kNever, [&] {
    ran_on = std::this_thread::get_id();
    ++steps;
  });
  task.RunOnce();
  task.RunOnce();
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  task.Stop();  // never started: nothing to stop
  EXPECT_EQ(steps, 2);
}

TEST(PeriodicTask, StartAfterStopRunsAgain) {
  StepCounter counter;
  PeriodicTask task(kNever, counter.Step(), FirstStep::kAtStart);
  task.Start();
  task.Start();  // running: no second thread, no second step
  counter.WaitFor(1);
  task.Stop();
  EXPECT_EQ(counter.Steps(), 1);
  task.Start();
  counter.WaitFor(2);
  task.Stop();
  EXPECT_EQ(counter.Steps(), 2);
}

// A shorter period takes effect in the wait under way, not after it.
TEST(PeriodicTask, NewPeriodRestartsTheWait) {
  StepCounter counter;
  PeriodicTask task(kNever, counter.Step());
  task.Start();
  task.SetPeriod(1ms);
  counter.WaitFor(2);
  task.Stop();
  EXPECT_GE(counter.Steps(), 2);
}

// The destructor stops a running task: the step's owner may go right after it.
TEST(PeriodicTask, DestructorStopsAndJoins) {
  StepCounter counter;
  {
    PeriodicTask task(1ms, counter.Step());
    task.Start();
    counter.WaitFor(2);
  }
  const int steps = counter.Steps();
  EXPECT_GE(steps, 2);
}

}  // namespace
}  // namespace clocks
