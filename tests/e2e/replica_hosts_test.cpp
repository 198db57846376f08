// Several host processes with the service module on one database of a database server, on the real clock: each
// slot is called at most once across them, also when a host is killed with its calls in flight, and the schedules of
// a host that died are called again once it is known dead. The tests wait for real minutes, so they run in the
// server runs only.
#include "e2e/replica_hosts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using e2e_replicas::Execution;
using e2e_replicas::MotivoOf;
using e2e_replicas::ReplicaHosts;

TEST_F(ReplicaHosts, ThreeHostsCallEachSlotOfAMinuteOnce) {
  constexpr int kSlots = 300;
  AddSchedulesDueNextMinute(kSlots, "echo");
  std::vector<std::unique_ptr<e2e::HostProcess>> hosts;
  for (int at = 0; at < 3; ++at)
    hosts.push_back(std::make_unique<e2e::HostProcess>(Options()));

  ASSERT_TRUE(receiver_.AwaitCalls(kSlots, 150s)) << receiver_.Calls() << " calls\n" << hosts[0]->Stderr();
  std::this_thread::sleep_for(2s);  // room for a second call of a slot, which must not come
  for (auto& host : hosts)
    ExpectCleanStop(*host);

  ExpectEachSlotCalledOnce(kSlots);
  const auto rows = Executions();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSlots));
  std::set<int> claimers;
  for (const auto& row : rows) {
    EXPECT_EQ(row.estado, "respondido") << row.id_age;
    claimers.insert(row.pid);
  }
  // Which hosts won which batches depends on timing; say it, without asking for it.
  std::printf("%zu of 3 hosts claimed slots of the minute\n", claimers.size());
}

TEST_F(ReplicaHosts, AHostKilledWithCallsInFlightLeavesEverySlotCalledAtMostOnceAndRecordedMissed) {
  constexpr int kSlots = 20;
  constexpr int kInFlight = 5;
  AddSchedulesDueNextMinute(kSlots, "hold");
  auto first =
      std::make_unique<e2e::HostProcess>(Options({{"QUORVANE_SCHEDULER_CONCURRENCY", std::to_string(kInFlight)}}));
  ASSERT_TRUE(receiver_.AwaitCalls(kInFlight, 150s)) << first->Stderr();
  first->Process().Signal(SIGKILL);
  ASSERT_TRUE(first->Process().WaitForExit(30s).has_value());
  // All claimed by the dead host: five called, fifteen waiting for their turn.
  auto rows = Executions();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSlots));
  for (const auto& row : rows)
    EXPECT_EQ(row.estado, "reservado") << row.id_age;

  // Two other hosts go on after that minute; the first to start, a process under the dead host's name, finds that
  // process gone and records its claims missed before it claims anything.
  const std::vector<std::pair<std::string, std::string>> quick = {{"QUORVANE_CALLBACK_TIMEOUT_SECONDS", "1"}};
  e2e::HostProcess second(Options(quick));
  e2e::HostProcess third(Options(quick));
  const auto until = std::chrono::steady_clock::now() + 200s;
  bool all_missed = false;
  while (!all_missed && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1s);
    rows = Executions();
    all_missed = std::all_of(rows.begin(), rows.end(), [](const Execution& row) { return row.estado == "perdido"; });
  }
  ExpectCleanStop(second);
  ExpectCleanStop(third);

  EXPECT_TRUE(all_missed) << second.Stderr();
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kSlots));
  ExpectEachSlotCalledOnce(kInFlight);
}

TEST_F(ReplicaHosts, TheSchedulesOfAHostKilledWithCallsInFlightAreCalledByTheOthersAtTheirNextMinute) {
  constexpr int kSlots = 12;  // all in flight at once: fewer than the receiver's threads
  AddSchedulesDueNextMinute(kSlots, "hold", 2);
  // A heartbeat a second: the killed host is dead for the others three seconds later, long before the next minute.
  // The survivors' own calls end at their deadline, ten seconds in, so that nothing of theirs holds a schedule back.
  const std::vector<std::pair<std::string, std::string>> environment = {{"QUORVANE_HOST_HEARTBEAT_SECONDS", "1"},
                                                                        {"QUORVANE_CALLBACK_TIMEOUT_SECONDS", "1"}};
  std::vector<std::unique_ptr<e2e::HostProcess>> hosts;
  for (int at = 0; at < 3; ++at)
    hosts.push_back(std::make_unique<e2e::HostProcess>(Options(environment)));
  ASSERT_TRUE(receiver_.AwaitCalls(kSlots, 150s)) << hosts[0]->Stderr();
  // The minute's slots are one batch of claims: one host won them all, and is killed with every call in flight.
  const int claimer = Executions().front().pid;
  const auto killed =
      std::find_if(hosts.begin(), hosts.end(), [&](const auto& host) { return host->Process().Pid() == claimer; });
  ASSERT_NE(killed, hosts.end());
  (*killed)->Process().Signal(SIGKILL);
  ASSERT_TRUE((*killed)->Process().WaitForExit(30s).has_value());
  hosts.erase(killed);

  ASSERT_TRUE(receiver_.AwaitCalls(2 * kSlots, 150s)) << hosts[0]->Stderr();
  std::this_thread::sleep_for(2s);  // room for a second call of a slot, which must not come
  for (auto& host : hosts)
    ExpectCleanStop(*host);

  ExpectEachSlotCalledOnce(2 * kSlots);
  const auto rows = Executions();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * kSlots));
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const Execution& row = rows[at];
    if (at < static_cast<std::size_t>(kSlots)) {
      EXPECT_EQ(row.estado, "perdido") << row.id_age;
      EXPECT_EQ(row.motivo, MotivoOf(claimer)) << row.id_age;
    } else {
      EXPECT_NE(row.pid, claimer) << row.id_age;
      EXPECT_NE(row.estado, "ignorado") << row.id_age;
      EXPECT_NE(row.estado, "reservado") << row.id_age;
    }
  }
}

TEST_F(ReplicaHosts, AHostStartedAgainAfterItWasKilledSettlesItsOwnClaimsBeforeItsFirstClaim) {
  constexpr int kSlots = 10;
  AddSchedulesDueNextMinute(kSlots, "hold", 2);
  // A heartbeat so slow that no host could judge the killed one dead by its age within the test.
  const std::vector<std::pair<std::string, std::string>> environment = {{"QUORVANE_HOST_HEARTBEAT_SECONDS", "600"},
                                                                        {"QUORVANE_CALLBACK_TIMEOUT_SECONDS", "1"}};
  auto first = std::make_unique<e2e::HostProcess>(Options(environment));
  ASSERT_TRUE(receiver_.AwaitCalls(kSlots, 150s)) << first->Stderr();
  const int dead = first->Process().Pid();
  first->Process().Signal(SIGKILL);
  ASSERT_TRUE(first->Process().WaitForExit(30s).has_value());

  e2e::HostProcess again(Options(environment));
  const int again_pid = again.Process().Pid();
  ASSERT_TRUE(receiver_.AwaitCalls(2 * kSlots, 150s)) << again.Stderr();
  std::this_thread::sleep_for(2s);  // room for a second call of a slot, which must not come
  ExpectCleanStop(again);

  ExpectEachSlotCalledOnce(2 * kSlots);
  const auto rows = Executions();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * kSlots));
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const Execution& row = rows[at];
    if (at < static_cast<std::size_t>(kSlots)) {
      EXPECT_EQ(row.pid, dead) << row.id_age;
      EXPECT_EQ(row.estado, "perdido") << row.id_age;
      EXPECT_EQ(row.motivo, MotivoOf(dead)) << row.id_age;
    } else {
      // Claimed by the new process after its predecessor's claims were settled: none of them held a schedule back.
      EXPECT_EQ(row.pid, again_pid) << row.id_age;
      EXPECT_NE(row.estado, "ignorado") << row.id_age;
    }
  }
}

}  // namespace
