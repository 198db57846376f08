// Several schedulers on one database, as several hosts run them: the table of executions decides who calls what.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <thread>

#include "data/data_set_factory.h"
#include "data/execution_store.h"
#include "platform/db/local_time.h"
#include "platform/db/query.h"
#include "scheduler_harness.h"
#include "support/metrics_text.h"

namespace scheduling_test {
namespace {

using namespace std::chrono_literals;

class ReplicaTest : public SchedulerTest {
 protected:
  void Execute(const std::string& sql) {
    auto connection = connections_.Agendamento().NewConnection();
    auto factory = data::DataSetFactory::GetInstance(connection.get());
    db::Query& query = factory.NewQuery();
    query.Sql().Add(sql);
    query.ExecSQL();
  }
};

TEST_F(ReplicaTest, ThreeHostsCallEverySlotOnce) {
  constexpr std::size_t kSlots = 300;
  WriteSetup();
  for (std::size_t at = 0; at < kSlots; ++at)
    Add({same_host_.Url("/echo"), {"10:00:00"}});
  std::array<ManualWaiter*, 3> waiters{};
  std::array<std::unique_ptr<scheduling::Scheduler>, 3> hosts;
  for (std::size_t at = 0; at < hosts.size(); ++at)
    hosts[at] = NewScheduler(waiters[at]);
  for (std::size_t at = 0; at < hosts.size(); ++at) {
    waiters[at]->AwaitWaits(1);
    hosts[at]->WaitUntilIdle();
  }
  EXPECT_EQ(same_host_.Requests(), kSlots);
  EXPECT_EQ(RunLog().size(), kSlots);
  const auto rows = ExecutionRows();
  ASSERT_EQ(rows.size(), kSlots);
  for (const auto& row : rows) {
    EXPECT_EQ(row.estado, "respondido");
    EXPECT_EQ(row.status_http, 200);
    EXPECT_TRUE(row.has_log);
  }
}

TEST_F(ReplicaTest, AClaimLeftByAHostThatDiedIsNeverCalledAndEndsMissed) {
  settings_.callback_timeout = 1s;  // a claim is stale after twice ten times this, and a minute
  WriteSetup();
  const auto orphan = Add({same_host_.Url("/echo"), {"10:00:00"}});
  const auto other = Add({same_host_.Url("/echo"), {"10:00:00"}});
  Execute(
      "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, host_exe, pid_exe, reserva_exe) "
      "values (" +
      std::to_string(orphan) + ", '2024-03-04 10:00:00', 'reservado', 'morto', 1, '2024-03-04 10:00:01')");
  Start();
  EXPECT_EQ(Ids(RunLog()), (std::vector{other}));
  EXPECT_EQ(ExecutionRows().front().estado, "reservado");

  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 30));
  EXPECT_EQ(ExecutionRows().front().estado, "perdido");
  EXPECT_EQ(Ids(RunLog()), (std::vector{other}));
  EXPECT_EQ(same_host_.Requests(), 1u);
}

// A claim that another process left open at 10:00, with that process's row in the table of hosts: whether it holds
// the schedule's 10:01 back, and how it ends.
struct EarlierClaimCase {
  const char* name;
  bool this_host;     // under this machine's name, else "morto"
  bool process_runs;  // the process is the test's parent, else a number no process has
  const char* beat;   // its last heartbeat; this host starts at 10:00:40 and claims 10:01 at 10:01:00
  bool settled;       // its claim ends missed and its row goes
};

class ReplicaLivenessTest : public ReplicaTest, public ::testing::WithParamInterface<EarlierClaimCase> {
 protected:
  std::int64_t Count(const std::string& sql) {
    auto connection = connections_.Agendamento().NewConnection();
    auto factory = data::DataSetFactory::GetInstance(connection.get());
    return factory.OpenQuery(sql).Fields(0).AsLargeInt();
  }
};

TEST_P(ReplicaLivenessTest, AnEarlierProcessesOpenClaimHoldsTheNextSlotBackOnlyWhileItLives) {
  const EarlierClaimCase& c = GetParam();
  settings_.heartbeat = 1s;
  WriteSetup();
  const auto held = Add({same_host_.Url("/echo"), {"10:01:00"}});
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  const std::string host = c.this_host ? std::string(name) : "morto";
  const int pid = c.process_runs ? static_cast<int>(::getppid()) : 0x7ffffff0;
  const std::string beat = std::string("'2024-03-04 ") + c.beat + "'";
  Execute("insert into agendamento_host (host_hos, pid_hos, inicio_hos, batida_hos) values ('" + host + "', " +
          std::to_string(pid) + ", '2024-03-04 09:00:00', " + beat + ")");
  Execute(
      "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, host_exe, pid_exe, reserva_exe) "
      "values (" +
      std::to_string(held) + ", '2024-03-04 10:00:00', 'reservado', '" + host + "', " + std::to_string(pid) +
      ", '2024-03-04 10:00:01')");
  Start();
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 0));

  auto rows = ExecutionRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].estado, c.settled ? "respondido" : "ignorado");
  EXPECT_EQ(same_host_.Requests(), c.settled ? 1u : 0u);
  // A process settled by the heartbeat (another host's) goes within a few beats of this host.
  for (int beat_wait = 0; beat_wait < 100 && c.settled && rows[0].estado == "reservado"; ++beat_wait) {
    std::this_thread::sleep_for(100ms);
    rows = ExecutionRows();
  }
  if (c.settled) {
    EXPECT_EQ(rows[0].estado, "perdido");
    EXPECT_EQ(rows[0].motivo,
              "O host " + host + " (processo " + std::to_string(pid) + ") parou sem terminar a chamada");
    EXPECT_EQ(Count("select count(*) from agendamento_host where pid_hos = " + std::to_string(pid)), 0);
  } else {
    EXPECT_EQ(rows[0].estado, "reservado");
    EXPECT_EQ(Count("select count(*) from agendamento_host where pid_hos = " + std::to_string(pid)), 1);
  }
  // This host's own row is there while it runs, and goes when it stops.
  EXPECT_EQ(Count("select count(*) from agendamento_host where pid_hos = " + std::to_string(::getpid())), 1);
  Stop();
  EXPECT_EQ(Count("select count(*) from agendamento_host where pid_hos = " + std::to_string(::getpid())), 0);
  const support::MetricsText metrics(metrics_.Text());
  EXPECT_EQ(metrics.Value("quorvane_scheduler_dead_hosts_settled_total"), c.settled ? 1 : 0);
  EXPECT_EQ(metrics.Value("quorvane_scheduler_claims_settled_total"), c.settled ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, ReplicaLivenessTest,
    ::testing::Values(
        // Another host whose heartbeat stopped long ago: dead, whichever host sees it first.
        EarlierClaimCase{"AnotherHostSilentForMinutes", false, false, "09:55:30", true},
        // Another host that beats as this one claims: alive, its call may still be running.
        EarlierClaimCase{"AnotherHostThatBeats", false, false, "10:01:00", false},
        // An earlier process of this machine that is gone: settled at start, though its heartbeat is recent.
        EarlierClaimCase{"AnEarlierProcessOfThisHostThatIsGone", true, false, "10:01:00", true},
        // Another process of this machine that runs: a host of its own, alive.
        EarlierClaimCase{"AnotherProcessOfThisHostThatRuns", true, true, "10:01:00", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplicaTest, AfterAnOutageAHostGoesOnFromTheLastMinuteClaimedInOrder) {
  settings_.concurrency = 1;
  WriteSetup();
  const std::string echo = same_host_.Url("/echo");
  const auto at_1001 = Add({echo, {"10:01:00"}});
  const auto at_1002 = Add({echo, {"10:02:00"}});
  const auto at_1003 = Add({echo, {"10:03:00"}});
  Start();  // runs 10:00
  Stop();

  // Every host was down from 10:00:40 to 10:03:30; the one that starts runs the three minutes it missed.
  clock_.Set(LocalMoment(2024, 3, 4, 10, 3, 30));
  Start();
  EXPECT_EQ(Ids(RunLog()), (std::vector{at_1001, at_1002, at_1003}));
  const auto rows = ExecutionRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].horario.time.minute, 1u);
  EXPECT_EQ(rows[2].horario.time.minute, 3u);
}

TEST_F(ReplicaTest, AMinuteThatFailsHalfwayIsTriedAgainAMinuteLaterWithoutCallingASlotTwice) {
  settings_.concurrency = 1;  // claims in due-list order: the first batch of 100, then the rest
  WriteSetup();
  std::vector<std::int64_t> ids;
  for (int at = 0; at < 150; ++at)
    ids.push_back(Add({same_host_.Url("/echo"), {"10:01:00"}}));
  Start();

  // The database refuses the claim of one slot of the second batch (and nothing else: the run-log writer's
  // session may keep a trigger it has seen until it reconnects).
  const bool postgresql = support::Target().PostgreSql();
  if (postgresql) {
    Execute("create function recusa() returns trigger language plpgsql as $$ begin if new.id_age_exe = " +
            std::to_string(ids[120]) + " then raise exception 'recusado'; end if; return new; end $$");
    Execute("create trigger tr_recusa before insert on agendamento_exe for each row execute function recusa()");
  } else {
    Execute("create exception e_recusa 'recusado'");
    Execute("create trigger tr_recusa for agendamento_exe before insert as begin if (new.id_age_exe = " +
            std::to_string(ids[120]) + ") then exception e_recusa; end");
  }
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 0));
  EXPECT_EQ(Ids(RunLog()), std::vector(ids.begin(), ids.begin() + 100));
  EXPECT_NE(ApplicationLog().find("Agendador: a execução de 04/03/2024 10:01:00 falhou: "), std::string::npos);

  Execute(postgresql ? "drop trigger tr_recusa on agendamento_exe" : "drop trigger tr_recusa");
  MoveTo(LocalMoment(2024, 3, 4, 10, 2, 0));
  EXPECT_EQ(Ids(RunLog()), ids);
  EXPECT_EQ(same_host_.Requests(), ids.size());
  const auto rows = ExecutionRows();
  ASSERT_EQ(rows.size(), ids.size());
  for (const auto& row : rows) {
    EXPECT_EQ(row.estado, "respondido");
    EXPECT_EQ(row.horario.time.minute, 1u);
  }
  // Each hand-over has its summary: the first try's 100 calls, then the other 50 a minute late.
  const std::string summaries = MinuteSummaries();
  EXPECT_NE(summaries.find("minuto 04/03/2024 10:01:00: 100 devidos, 100 chamados"), std::string::npos) << summaries;
  EXPECT_NE(summaries.find("minuto 04/03/2024 10:01:00: 50 devidos, 50 chamados"), std::string::npos) << summaries;
}

TEST_F(ReplicaTest, ADatabaseWithoutTheTableOfExecutionsKeepsTheSchedulerFromStarting) {
  WriteSetup();
  Add({same_host_.Url("/echo"), {"10:00:00", "10:01:00"}});
  Execute("drop table agendamento_exe");
  Start(/*await_first_run=*/false);
  // The scheduler's thread ends on its own after its line.
  while (ApplicationLog().empty())
    std::this_thread::sleep_for(20ms);
  Stop();
  EXPECT_TRUE(RunLog().empty());
  EXPECT_EQ(same_host_.Requests(), 0u);
  EXPECT_EQ(ApplicationLog(),
            "04/03/2024 10:00:40: Agendador: não iniciado: o banco de agendamento não tem a tabela AGENDAMENTO_EXE; "
            "aplique db/upgrade/agendamento.sql\r\n");
}

// Hosts store the last minute they fully claimed at once and in any order: the latest stays.
TEST_F(ReplicaTest, TheProgressKeepsTheLatestMinuteWhateverOrderHostsStoreIn) {
  WriteSetup();
  struct Case {
    const char* name;
    std::vector<int> minutes;  // of 10 h, stored one after another
    int latest;
  };
  const Case cases[] = {
      {"rising", {5, 6, 7}, 7},
      {"one stored late", {5, 7, 6}, 7},
      {"falling", {7, 6, 5}, 7},
      {"the same twice", {6, 6}, 6},
  };
  for (const Case& c : cases) {
    Execute("delete from agendamento_progresso");
    auto connection = connections_.Agendamento().NewConnection();
    data::ExecutionStore executions(*connection, "host", 1);
    EXPECT_EQ(executions.Progress(), std::nullopt) << c.name;
    for (int minute : c.minutes)
      executions.Advance(LocalMoment(2024, 3, 4, 10, minute));
    EXPECT_EQ(executions.Progress(), LocalMoment(2024, 3, 4, 10, c.latest)) << c.name;
  }
}

// The first row is being made by another host: whether this host stores before or after that row is committed,
// the later of the two minutes stays.
TEST_F(ReplicaTest, TheProgressOfTwoHostsStoringTheFirstMinuteAtOnceIsTheLaterOne) {
  WriteSetup();
  struct Case {
    int other;  // the minute of 10 h that the other host's open transaction stores
    int mine;
  };
  for (const Case& c : {Case{5, 6}, Case{6, 5}}) {
    Execute("delete from agendamento_progresso");
    auto other = connections_.Agendamento().NewConnection();
    other->StartTransaction();
    db::Query insert(other.get());
    insert.Sql().Add("insert into agendamento_progresso (id_pro, minuto_pro) values (1, :minuto)");
    insert.ParamByName("minuto").SetValue(
        db::Value::FromTimestamp(db::LocalTimestamp(LocalMoment(2024, 3, 4, 10, c.other))));
    insert.ExecSQL();
    auto mine = connections_.Agendamento().NewConnection();
    data::ExecutionStore executions(*mine, "host", 1);
    std::exception_ptr failure;
    std::thread storing([&] {
      try {
        executions.Advance(LocalMoment(2024, 3, 4, 10, c.mine));
      } catch (...) {
        failure = std::current_exception();
      }
    });
    other->Commit();
    storing.join();
    if (failure) std::rethrow_exception(failure);
    EXPECT_EQ(executions.Progress(), LocalMoment(2024, 3, 4, 10, std::max(c.other, c.mine)))
        << c.other << " " << c.mine;
  }
}

}  // namespace
}  // namespace scheduling_test
