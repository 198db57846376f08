// Runs asked over the API on a real database and real HTTP servers on loopback: a manual run of the current minute
// beside the due slot of that minute, refused while a call of its schedule is in flight (also to many asked at once),
// refused past the runs its user may ask per minute, dropped or aborted by a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "data/data_set_factory.h"
#include "platform/db/local_time.h"
#include "platform/db/query.h"
#include "scheduler_harness.h"

namespace scheduling_test {
namespace {

using namespace std::chrono_literals;
using Outcome = data::ManualRun::Outcome;

// The value of a line "label: value" of a row.
std::string LineOf(const RunLogRow& row, const std::string& label) {
  const auto at = row.texto.find(label + ": ");
  if (at == std::string::npos) return "<no " + label + ">";
  const auto begin = at + label.size() + 2;
  return row.texto.substr(begin, row.texto.find("\r\n", begin) - begin);
}

// The slot headers that /echo saw, from the answer kept in the row: schedule, minute and manual run ("" for none).
std::vector<std::string> SlotHeaders(const RunLogRow& row) {
  const auto headers = nlohmann::json::parse(LineOf(row, "Content"))["headers"];
  return {headers.value("x-quorvane-agendamento", ""), headers.value("x-quorvane-horario", ""),
          headers.value("x-quorvane-manual", "")};
}

class RunNowTest : public SchedulerTest {
 protected:
  data::ManualRun RunNow(std::int64_t id, const std::string& usuario = "maria") {
    return scheduler_->RunNow(id, usuario);
  }

  void Execute(const std::string& sql) {
    auto factory = data::DataSetFactory::GetInstance(connection_.get());
    db::Query& query = factory.NewQuery();
    query.Sql().SetText(sql);
    query.ExecSQL();
  }

  std::int64_t Count(const std::string& table) {
    auto factory = data::DataSetFactory::GetInstance(connection_.get());
    return factory.OpenQuery("select count(*) from " + table).Fields(0).AsLargeInt();
  }

  // The row of executions with this key.
  ExecutionRow Row(std::int64_t id) {
    for (const ExecutionRow& row : ExecutionRows()) {
      if (row.id == id) return row;
    }
    ADD_FAILURE() << "no execution " << id;
    return {};
  }
};

TEST_F(RunNowTest, ARunAskedNowIsAManualRunOfTheMinuteBesideItsDueSlot) {
  WriteSetup();
  const auto due = Add({same_host_.Url("/echo"), {"10:01:00"}});
  // Neither active nor due at any time: a test tool runs it all the same.
  const auto inactive = Add({same_host_.Url("/echo"), {}, 1, kEveryDay, std::nullopt, /*status=*/0});
  Start();

  // Asked at 10:01:10, before the scheduler has run 10:01; then the due slot; then asked again.
  clock_.Set(LocalMoment(2024, 3, 4, 10, 1, 10));
  const auto first = RunNow(due, "maria");
  ASSERT_EQ(first.outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 20));
  const auto second = RunNow(due, "joao");
  ASSERT_EQ(second.outcome, Outcome::kStarted);
  const auto other = RunNow(inactive, "maria");
  ASSERT_EQ(other.outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();

  const auto rows = ExecutionRows();
  ASSERT_EQ(rows.size(), 4u);
  const db::Timestamp minute = db::LocalTimestamp(LocalMoment(2024, 3, 4, 10, 1, 0));
  for (const ExecutionRow& row : rows) {
    EXPECT_EQ(row.horario, minute);
    EXPECT_EQ(row.estado, "respondido");
    EXPECT_EQ(row.status_http, 200);
    EXPECT_TRUE(row.has_log);
    EXPECT_FALSE(row.host.empty());
  }
  const std::vector<std::tuple<std::int64_t, int, std::string>> kinds{
      {rows[0].id_age, rows[0].manual, rows[0].usuario},
      {rows[1].id_age, rows[1].manual, rows[1].usuario},
      {rows[2].id_age, rows[2].manual, rows[2].usuario},
      {rows[3].id_age, rows[3].manual, rows[3].usuario}};
  EXPECT_EQ(kinds, (std::vector<std::tuple<std::int64_t, int, std::string>>{
                       {due, 0, ""}, {due, 1, "maria"}, {due, 2, "joao"}, {inactive, 1, "maria"}}));
  EXPECT_EQ(rows[1].id, first.execution);
  EXPECT_EQ(rows[2].id, second.execution);
  EXPECT_EQ(rows[3].id, other.execution);

  // Every call names its schedule and slot; a manual one says which run of the minute it is.
  std::vector<std::vector<std::string>> headers;
  for (const RunLogRow& row : RunLog())
    headers.push_back(SlotHeaders(row));
  std::sort(headers.begin(), headers.end());
  const std::string slot = headers.front()[1];
  EXPECT_TRUE(slot.starts_with("2024-03-04T10:01:00")) << slot;
  EXPECT_EQ(headers, (std::vector<std::vector<std::string>>{{std::to_string(due), slot, ""},
                                                            {std::to_string(due), slot, "1"},
                                                            {std::to_string(due), slot, "2"},
                                                            {std::to_string(inactive), slot, "1"}}));
  // The minute's summary counts its due slot alone; runs asked have none.
  const std::string summaries = MinuteSummaries();
  EXPECT_NE(summaries.find("minuto 04/03/2024 10:01:00: 1 devidos, 1 chamados, 0 falharam, 0 ignorados"),
            std::string::npos)
      << summaries;
  EXPECT_EQ(summaries.find("minuto 04/03/2024 10:01:00", summaries.find("10:01:00: 1 devidos") + 1), std::string::npos)
      << summaries;
  EXPECT_EQ(ApplicationLog(), "");
}

TEST_F(RunNowTest, ARunIsRefusedWhileACallOfItsScheduleIsInFlight) {
  WriteSetup();
  const auto hanging = Add({same_host_.Url("/hang"), {"10:01:00"}});
  Start();
  const auto held = RunNow(hanging);
  ASSERT_EQ(held.outcome, Outcome::kStarted);
  same_host_.WaitForHang();
  EXPECT_EQ(RunNow(hanging, "joao").outcome, Outcome::kInFlight);

  // The due slot of the next minute finds the manual run still in flight: skipped, as after any call not ended.
  waiter_->MoveTo(LocalMoment(2024, 3, 4, 10, 1, 5));
  EXPECT_EQ(RunNow(hanging, "joao").outcome, Outcome::kInFlight);
  same_host_.ReleaseHangs();
  scheduler_->WaitUntilIdle();

  // Once it ended, the schedule runs again.
  const auto again = RunNow(hanging, "joao");
  ASSERT_EQ(again.outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();
  const auto rows = ExecutionRows();
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::tuple<unsigned, int, std::string, std::string>> seen;
  for (const ExecutionRow& row : rows)
    seen.emplace_back(row.horario.time.minute, row.manual, row.usuario, row.estado);
  EXPECT_EQ(seen, (std::vector<std::tuple<unsigned, int, std::string, std::string>>{
                      {0, 1, "maria", "respondido"}, {1, 0, "", "ignorado"}, {1, 1, "joao", "respondido"}}));
  EXPECT_EQ(rows[0].id, held.execution);
  EXPECT_EQ(rows[2].id, again.execution);
}

TEST_F(RunNowTest, AClaimLeftByAHostThatDiedHoldsNoRunBackAndAnUnknownScheduleIsNotFound) {
  WriteSetup();
  const auto id = Add({same_host_.Url("/echo"), {}});
  Start();
  // Claimed half an hour ago by a host that is gone, its due slot and a run asked then; the scheduler's next run
  // expires them.
  Execute("insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, reserva_exe) values (" +
          std::to_string(id) + ", '2024-03-04 09:30:00', 'reservado', '2024-03-04 09:30:00.100')");
  Execute(
      "insert into agendamento_exe (id_age_exe, horario_exe, manual_exe, usuario_exe, estado_exe, reserva_exe)"
      " values (" +
      std::to_string(id) + ", '2024-03-04 09:30:00', 1, 'ana', 'reservado', '2024-03-04 09:30:00.200')");
  Execute(
      "insert into agendamento_manual (id_age_man, id_exe_man, reserva_man)"
      " select id_age_exe, id_exe, reserva_exe from agendamento_exe where manual_exe = 1");
  const auto run = RunNow(id);
  EXPECT_EQ(run.outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();
  EXPECT_EQ(Row(run.execution).estado, "respondido");

  const auto unknown = RunNow(id + 1000);
  EXPECT_EQ(unknown.outcome, Outcome::kNotFound);
  EXPECT_EQ(unknown.execution, 0);
}

// Asked at once from many threads, each with a connection of its own as requests have: one run is claimed and the
// others are told a call is in flight, whichever user asks. The schedule's run in flight is one row, gone with the
// run's end.
TEST_F(RunNowTest, OfManyRunsAskedAtOnceOneStarts) {
  constexpr int kAsks = 16;
  WriteSetup();
  const auto hanging = Add({same_host_.Url("/hang"), {}});
  Start();
  std::barrier start(kAsks);
  std::vector<Outcome> outcomes(kAsks);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kAsks; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        outcomes[i] = RunNow(hanging, "usuario" + std::to_string(i)).outcome;
      });
    }
  }
  std::map<Outcome, int> counted;
  for (const Outcome outcome : outcomes)
    ++counted[outcome];
  EXPECT_EQ(counted, (std::map<Outcome, int>{{Outcome::kStarted, 1}, {Outcome::kInFlight, kAsks - 1}}));
  same_host_.WaitForHang();
  EXPECT_EQ(Count("agendamento_exe"), 1);
  EXPECT_EQ(Count("agendamento_manual"), 1);

  same_host_.ReleaseHangs();
  scheduler_->WaitUntilIdle();
  EXPECT_EQ(Count("agendamento_manual"), 0);
  EXPECT_EQ(ExecutionRows().front().estado, "respondido");
  EXPECT_EQ(RunNow(hanging, "joao").outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();  // released hangs answer at once
}

// A user has as many runs per minute as the settings allow, of any schedules; past them a run is refused with the
// wait until the oldest of them is a minute old, and another user is not held back.
TEST_F(RunNowTest, AUserPastTheRunsOfAMinuteIsToldHowLongToWait) {
  WriteSetup();
  settings_.run_now_per_minute = 2;
  const auto first = Add({same_host_.Url("/echo"), {}});
  const auto second = Add({same_host_.Url("/echo"), {}});
  Start();
  ASSERT_EQ(RunNow(first).outcome, Outcome::kStarted);  // 10:00:40
  scheduler_->WaitUntilIdle();
  clock_.Set(LocalMoment(2024, 3, 4, 10, 0, 50));
  ASSERT_EQ(RunNow(second).outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();

  clock_.Set(LocalMoment(2024, 3, 4, 10, 0, 55));
  const auto refused = RunNow(first);
  EXPECT_EQ(refused.outcome, Outcome::kOverRate);
  EXPECT_EQ(refused.retry_after, 45s);
  EXPECT_EQ(refused.execution, 0);
  EXPECT_EQ(RunNow(first, "joao").outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();

  // A millisecond short of the minute, the wait is rounded up to a whole second; at the minute the place is free.
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 39) + 999ms);
  const auto almost = RunNow(second);
  EXPECT_EQ(almost.outcome, Outcome::kOverRate);
  EXPECT_EQ(almost.retry_after, 1s);
  clock_.Set(LocalMoment(2024, 3, 4, 10, 1, 40));
  EXPECT_EQ(RunNow(second).outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();
  clock_.Set(LocalMoment(2024, 3, 4, 10, 1, 41));
  const auto again = RunNow(first);
  EXPECT_EQ(again.outcome, Outcome::kOverRate);
  EXPECT_EQ(again.retry_after, 9s);

  std::vector<std::tuple<std::int64_t, std::string>> runs;
  for (const ExecutionRow& row : ExecutionRows())
    runs.emplace_back(row.id_age, row.usuario);
  // By minute, then schedule.
  EXPECT_EQ(runs, (std::vector<std::tuple<std::int64_t, std::string>>{
                      {first, "maria"}, {first, "joao"}, {second, "maria"}, {second, "maria"}}));
}

// A run refused because its schedule's call is in flight takes none of its user's runs of the minute.
TEST_F(RunNowTest, ARunRefusedInFlightTakesNoRunOfItsUser) {
  WriteSetup();
  settings_.run_now_per_minute = 1;
  const auto hanging = Add({same_host_.Url("/hang"), {}});
  const auto echo = Add({same_host_.Url("/echo"), {}});
  const auto other = Add({same_host_.Url("/echo"), {}});
  Start();
  ASSERT_EQ(RunNow(hanging, "maria").outcome, Outcome::kStarted);
  same_host_.WaitForHang();
  EXPECT_EQ(RunNow(hanging, "joao").outcome, Outcome::kInFlight);
  EXPECT_EQ(RunNow(echo, "joao").outcome, Outcome::kStarted);
  EXPECT_EQ(RunNow(other, "maria").outcome, Outcome::kOverRate);
  same_host_.ReleaseHangs();
  scheduler_->WaitUntilIdle();
}

TEST_F(RunNowTest, ARunClaimedThatCannotBeHandedOverEndsFailedAndHoldsNoRunBack) {
  WriteSetup();
  // A callback URL marked valid is read without the setup file; the authentication service's URL needs it.
  const auto id = Add({same_host_.Url("/echo"), {}, 0, kEveryDay, std::nullopt, 1, /*url_valida=*/true});
  Start();
  const std::string setup = (db_.Folder() / "files" / "setup.json").string();
  std::filesystem::remove(setup);
  EXPECT_THROW(RunNow(id), std::runtime_error);
  scheduler_->WaitUntilIdle();
  const auto rows = ExecutionRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().estado, "falhou");
  EXPECT_TRUE(rows.front().has_log);
  EXPECT_EQ(LineOf(RunLog().front(), "Erro"), setup + " not found");

  WriteSetup();
  const auto run = RunNow(id);
  ASSERT_EQ(run.outcome, Outcome::kStarted);
  scheduler_->WaitUntilIdle();
  EXPECT_EQ(Row(run.execution).estado, "respondido");
}

TEST_F(RunNowTest, AStopAbortsARunInFlight) {
  WriteSetup();
  const auto hanging = Add({same_host_.Url("/hang"), {}});
  Start();
  const auto run = RunNow(hanging);
  ASSERT_EQ(run.outcome, Outcome::kStarted);
  same_host_.WaitForHang();
  Stop();  // returns without the receiver ever answering
  const auto rows = RunLog();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(LineOf(rows.front(), "Erro"), "transfer aborted: the request was stopped");
  const ExecutionRow row = Row(run.execution);
  EXPECT_EQ(row.estado, "falhou");
  EXPECT_EQ(row.manual, 1);
  EXPECT_TRUE(row.has_log);
}

}  // namespace
}  // namespace scheduling_test
