/*
 * Runs connections against pools kept by the fixture's manager_ and judges the pooling by the
 * counters that Stats returns. A typical test adjusts a ConnectionDefinition, registers it under a
 * name with Define, opens Connection objects by that name and compares the counters afterwards.
 * opened and closed add up over a pool's life, while idle and in_use describe the moment of the
 * call. Expiry is measured on the fixture's clock_, which a test moves forward by hand; the wait
 * for a free attachment runs out without any such step.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "db_layer_test.h"
#include "platform/db/database_error.h"

namespace db {
namespace {

using PoolTest = DbLayerTest;
using std::chrono::milliseconds;

TEST_F(PoolTest, AClosedConnectionsAttachmentServesTheNextOne) {
  for (int i = 0; i < 3; ++i) {
    // Nothing calls Close here: the end of the loop body destroys the connection, and that must
    // give its attachment back. Round 1 opens one, rounds 2 and 3 reuse it, so opened stays 1.
    Connection connection(kDefinition, manager_);
    connection.Open();
    EXPECT_TRUE(connection.Connected());
  }
  const PoolStats stats = manager_.Stats(kDefinition);
  EXPECT_EQ(stats.opened, 1u);
  EXPECT_EQ(stats.idle, 1u);
  EXPECT_EQ(stats.in_use, 0u);
}

TEST_F(PoolTest, NeverHoldsMoreThanItsMaximumUnderManyConcurrentOpens) {
  ConnectionDefinition definition = Definition(5);
  // With five attachments for 200 threads most may have to queue. The long wait keeps a slow
  // machine from turning that queue into a timeout, which would leave the thread as an uncaught
  // exception and end the program.
  definition.pool_wait_timeout = std::chrono::minutes(5);
  Define("Five", definition);
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 200; ++i) {
    // i is copied because the loop changes it while threads run. The rest is captured by
    // reference, which holds because the threads are joined before those locals go away.
    threads.emplace_back([&, i] {
      Connection connection("Five", manager_);
      Query query(&connection);
      // Adding 1 in the engine ties the answer to its own thread: i = 7 must read back 8, so a
      // result that belongs to another thread is not counted.
      query.Sql().Add("select cast(:n as integer) + 1 from " + support::OneRowTable());
      query.ParamByName("n").SetValue(Value::Integer(i));
      query.Open();
      if (query.Fields(0).AsInteger() == i + 1) ++answered;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(answered.load(), 200);
  const PoolStats stats = manager_.Stats("Five");
  // An upper bound, not an equality: threads may finish before five of them overlap, so a lower
  // peak is a correct run too.
  EXPECT_LE(stats.peak_in_use, 5u);
  EXPECT_LE(stats.opened, 5u);
  EXPECT_EQ(stats.in_use, 0u);
}

TEST_F(PoolTest, AtTheMaximumACallerWaitsABoundedTimeAndThenGetsAnError) {
  ConnectionDefinition definition = Definition(1);
  // holder keeps the single attachment throughout, so waiter's Open has to use up this whole wait
  // before it fails. Keep it short, as the test really spends it.
  definition.pool_wait_timeout = milliseconds(50);
  Define("One", definition);
  Connection holder("One", manager_);
  holder.Open();
  Connection waiter("One", manager_);
  try {
    waiter.Open();
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kPoolTimeout);
  }
  holder.Close();
  waiter.Open();  // the freed attachment is taken
  EXPECT_TRUE(waiter.Connected());
  // Still 1: the attempt that timed out opened nothing extra, and the second Open took over
  // holder's attachment.
  EXPECT_EQ(manager_.Stats("One").opened, 1u);
}

TEST_F(PoolTest, AWaitingCallerGetsTheAttachmentGivenBack) {
  ConnectionDefinition definition = Definition(1);
  definition.pool_wait_timeout = std::chrono::minutes(5);
  Define("One", definition);
  // Held by pointer so that the test can destroy it at a chosen moment, while the waiter thread is
  // running.
  auto holder = std::make_unique<Connection>("One", manager_);
  holder->Open();
  std::thread waiter([&] {
    Connection connection("One", manager_);
    connection.Open();
  });
  // Give the attachment back once the waiter is certainly waiting or about to: either way it must get it.
  holder.reset();
  waiter.join();
  EXPECT_EQ(manager_.Stats("One").opened, 1u);
}

TEST_F(PoolTest, IdleAttachmentsExpireAfterTheExpireTimeout) {
  ConnectionDefinition definition = Definition();
  definition.pool_expire_timeout = milliseconds(60000);
  Define("Expiring", definition);
  {
    Connection first("Expiring", manager_);
    // Both are open at the same time, so the pool needs two attachments. second goes back at 0 s
    // and first at 30 s, which gives them different idle ages.
    Connection second("Expiring", manager_);
    first.Open();
    second.Open();
    second.Close();
    clock_.Advance(milliseconds(30000));
    first.Close();
  }
  EXPECT_EQ(manager_.Stats("Expiring").idle, 2u);
  clock_.Advance(milliseconds(30000));  // the first given back is idle 60 s now, the other 30 s
  manager_.RunCleanup();
  PoolStats stats = manager_.Stats("Expiring");
  EXPECT_EQ(stats.idle, 1u);
  EXPECT_EQ(stats.closed, 1u);
  // Brings the remaining attachment from 30 s to 60 s idle. Reaching the timeout exactly is enough
  // to expire, as the first clean-up showed.
  clock_.Advance(milliseconds(30000));
  manager_.RunCleanup();
  stats = manager_.Stats("Expiring");
  EXPECT_EQ(stats.idle, 0u);
  EXPECT_EQ(stats.closed, 2u);

  Connection again("Expiring", manager_);
  again.Open();
  // Two opened at the start plus this one: the expired attachments are gone, so a new one had to
  // be made.
  EXPECT_EQ(manager_.Stats("Expiring").opened, 3u);
}

// The clean-up thread wakes as often as the most demanding pooled definition asks, also one added while it waits.
TEST_F(PoolTest, CleanupThreadClosesExpiredIdleAttachmentsOnItsOwn) {
  ConnectionDefinition definition = Definition();
  definition.pool_expire_timeout = milliseconds(60000);
  Define("Expiring", definition);
  {
    Connection connection("Expiring", manager_);
    connection.Open();
  }
  // The attachment is past its timeout before the 1 ms definition is added, so the thread's next
  // pass already has something to close. Nothing here calls RunCleanup.
  clock_.Advance(milliseconds(60000));
  definition.pool_cleanup_timeout = milliseconds(1);
  Define("Eager", definition);
  while (manager_.Stats("Expiring").closed == 0)
    std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(manager_.Stats("Expiring").idle, 0u);
}

TEST_F(PoolTest, ADefinitionThatIsNotPooledClosesOnEveryUse) {
  ConnectionDefinition definition = Definition();
  definition.pooled = false;
  Define("Direct", definition);
  for (int i = 0; i < 2; ++i) {
    Connection connection("Direct", manager_);
    connection.Open();
  }
  const PoolStats stats = manager_.Stats("Direct");
  // One open and one close per round, with nothing left idle in between.
  EXPECT_EQ(stats.opened, 2u);
  EXPECT_EQ(stats.closed, 2u);
  EXPECT_EQ(stats.idle, 0u);
}

TEST_F(PoolTest, ConcurrentFirstUseRegistersADefinitionOnce) {
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      manager_.EnsureConnectionDef("Lazy", [&] {
        ++made;
        // Gives the other threads a chance to arrive while the factory is still running, the
        // moment at which a second call of it could slip in.
        std::this_thread::yield();
        return Definition();
      });
      Connection connection("Lazy", manager_);
      connection.Open();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(made.load(), 1);
  // Names are compared without regard to case: "lazy" finds "Lazy", and adding "LAZY" is refused
  // as a duplicate.
  EXPECT_TRUE(manager_.IsConnectionDef("lazy"));
  EXPECT_FALSE(manager_.AddConnectionDef("LAZY", Definition()));
}

TEST_F(PoolTest, AFailedRegistrationIsTriedAgain) {
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit a factory of definitions.
  EXPECT_THROW(manager_.EnsureConnectionDef("Later", []() -> ConnectionDefinition { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_FALSE(manager_.IsConnectionDef("Later"));
  manager_.EnsureConnectionDef("Later", [&] { return Definition(); });
  EXPECT_TRUE(manager_.IsConnectionDef("Later"));
}

TEST_F(PoolTest, CloseAllForgetsDefinitionsAndClosesAttachmentsWhenGivenBack) {
  Connection connection(kDefinition, manager_);
  connection.Open();
  manager_.CloseAll();
  EXPECT_FALSE(manager_.IsConnectionDef(kDefinition));
  connection.Close();  // given back to a closed pool: closed, no error
  // The connection outlives its definition and looks the name up again on Open, so it fails here
  // and works once the name is registered anew.
  EXPECT_THROW(connection.Open(), DatabaseError);
  // Usable again, clean-up thread included.
  ConnectionDefinition definition = Definition();
  definition.pool_cleanup_timeout = milliseconds(1);
  EXPECT_TRUE(manager_.AddConnectionDef(kDefinition, definition));
  connection.Open();
  EXPECT_TRUE(connection.Connected());
}

}  // namespace
}  // namespace db
