// The run-log writer on a real database with real threads: the rows it is given, and the rows and executions' ends
// of the slots that the dispatcher hands it. The test database gets a trigger that records each
// row's transaction and holds the writer on demand: the row "portao N" inserts key N into PORTAO, so while a
// transaction of the test holds that key, the writer's insert waits for it (a gate). A row beginning "recusada"
// is refused by the trigger.
#include "scheduling/run_log_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/db/connection_definition.h"
#include "platform/db/database_error.h"
#include "platform/metrics/metrics.h"
#include "platform/text/text.h"
#include "support/db_test.h"
#include "support/file_text.h"
#include "support/local_moment.h"

namespace scheduling_test {
namespace {

using namespace std::chrono_literals;
using scheduling::RunLogRow;
using scheduling::RunLogWriter;
using scheduling::SlotEnded;
using support::LocalMoment;

struct StoredRow {
  std::string texto;
  std::string usuario;
  db::Date data;
  db::Time hora;
  std::int64_t transaction;
};

// Holds key `key` of PORTAO in a transaction of its own until Open.
class Gate {
 public:
  Gate(db::ConnectionManager& manager, int key) : connection_("agendamento", manager) {
    connection_.StartTransaction();
    db::Query hold(&connection_);
    hold.Sql().SetText("insert into portao (id) values (" + std::to_string(key) + ")");
    hold.ExecSQL();
  }

  void Open() { connection_.Rollback(); }

 private:
  db::Connection connection_;
};

class RunLogWriterTest : public support::DbConnectionsTest {
 protected:
  metrics::Registry metrics_;  // outlives the writers of a test

  RunLogWriterTest() {
    db::ConnectionDefinition writer = db_.Definition(support::TestDatabase::kAgendamento);
    // A gate holds the writer for as long as the test needs, never until a lock timeout.
    writer.lock_timeout = std::chrono::hours(1);
    manager_.AddConnectionDef("escritor", writer);
    Exec("alter table agendamento_log add tx_log bigint");
    Exec("create table portao (id integer not null primary key)");
    if (support::Target().PostgreSql()) {
      Exec(
          "create function agendamento_log_teste() returns trigger language plpgsql as $$ begin "
          "new.tx_log = txid_current(); "
          "if new.texto_log like 'recusada%' then raise exception 'linha recusada pelo teste'; end if; "
          "if new.texto_log like 'portao 1%' then insert into portao (id) values (1); end if; "
          "if new.texto_log like 'portao 2%' then insert into portao (id) values (2); end if; "
          "return new; end $$");
      Exec(
          "create trigger agendamento_log_teste before insert on agendamento_log for each row "
          "execute function agendamento_log_teste()");
    } else {
      Exec("create exception linha_recusada 'linha recusada pelo teste'");
      Exec(
          "create trigger agendamento_log_teste for agendamento_log before insert as begin "
          "new.tx_log = current_transaction; "
          "if (new.texto_log starting with 'recusada') then exception linha_recusada; "
          "if (new.texto_log starting with 'portao 1') then insert into portao (id) values (1); "
          "if (new.texto_log starting with 'portao 2') then insert into portao (id) values (2); "
          "end");
    }
  }

  // The sessions other than this one whose statement on the run log is running (Firebird) or waiting for a lock
  // (PostgreSQL, where a session waiting at a gate is not running).
  static std::string WriterSessionsSql(const std::string& what) {
    if (support::Target().PostgreSql()) {
      return "select " + what +
             " from pg_stat_activity where pid <> pg_backend_pid() and datname = current_database()"
             " and wait_event_type = 'Lock' and query ilike '%agendamento_log%'";
    }
    return "select " + what +
           " from mon$statements where mon$attachment_id <> current_connection and mon$state = 1"
           " and mon$sql_text containing 'AGENDAMENTO_LOG'";
  }

  std::unique_ptr<RunLogWriter> NewWriter(const std::filesystem::path& log_folder) {
    return std::make_unique<RunLogWriter>(
        [this] { return std::make_unique<db::Connection>("escritor", manager_); }, std::chrono::minutes(60),
        ops::ApplicationLog(log_folder.string(), clocks::RealClock()), metrics_.Scheduler());
  }
  // A writer whose database cannot be reached for its first `refusals` connections, keeping what fails so for
  // `hold`.
  std::unique_ptr<RunLogWriter> NewWriterAfterOutage(int refusals, std::chrono::minutes hold) {
    refusals_ = refusals;
    return std::make_unique<RunLogWriter>(
        [this]() -> std::unique_ptr<db::Connection> {
          if (refusals_-- > 0) throw db::DatabaseError(db::ErrorKind::kConnectionLost, "servidor fora do ar");
          return std::make_unique<db::Connection>("escritor", manager_);
        },
        hold, ops::ApplicationLog(LogFolder().string(), clocks::RealClock()), metrics_.Scheduler());
  }
  std::unique_ptr<RunLogWriter> NewWriter() { return NewWriter(LogFolder()); }

  std::filesystem::path LogFolder() const { return db_.Folder() / "logs"; }
  std::string ApplicationLog() const {
    const std::filesystem::path file = LogFolder() / "log.txt";
    return std::filesystem::exists(file) ? support::ReadFile(file) : std::string();
  }

  std::vector<StoredRow> Stored() {
    db::Connection connection("agendamento", manager_);
    db::Query query(&connection);
    query.Open("select texto_log, usuario_log, data_log, hora_log, tx_log from agendamento_log order by id_log");
    std::vector<StoredRow> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      rows.push_back({query.Fields(0).AsString(), query.Fields(1).AsString(), query.Fields(2).AsDate(),
                      query.Fields(3).AsTime(), query.Fields(4).AsLargeInt()});
    }
    return rows;
  }

  std::map<std::string, StoredRow> StoredByText() {
    std::map<std::string, StoredRow> rows;
    for (StoredRow& row : Stored()) {
      const std::string text = row.texto;
      EXPECT_TRUE(rows.emplace(text, std::move(row)).second) << "stored twice: " << text;
    }
    return rows;
  }

  // Returns once the writer's insert waits at a gate while `passed` gates have been passed (their keys
  // committed); each look is a new transaction, for a fresh view of the monitoring tables.
  void AwaitWriterAtGate(int passed) {
    db::Connection connection("agendamento", manager_);
    for (;;) {
      connection.StartTransaction();
      bool waiting = false;
      {
        db::Query query(&connection);
        query.Open("select (select count(*) from portao), (" + WriterSessionsSql("count(*)") + ") from " +
                   support::OneRowTable());
        waiting = query.Fields(0).AsInteger() == passed && query.Fields(1).AsInteger() == 1;
      }
      connection.Commit();
      if (waiting) return;
      std::this_thread::sleep_for(5ms);
    }
  }

  // The engine's way of cutting the writer's attachment while its insert runs.
  void KillWriterAttachment() {
    if (support::Target().PostgreSql()) {
      Scalar("select count(pg_terminate_backend(pid)) from (" + WriterSessionsSql("pid") + ") as escritor");
    } else {
      Exec("delete from mon$attachments where mon$attachment_id in (" + WriterSessionsSql("mon$attachment_id") + ")");
    }
  }

  // Monday 4 March 2024, 10:00:40 local time.
  const std::chrono::system_clock::time_point start_ = LocalMoment(2024, 3, 4, 10, 0, 40);
  std::atomic<int> refusals_{0};
};

TEST_F(RunLogWriterTest, RowsFromSeveralThreadsArriveOnceWithTheirMomentsAndTexts) {
  constexpr int kThreads = 4;
  constexpr int kRows = 60;
  auto writer = NewWriter();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t, this] {
        for (int i = 0; i < kRows; ++i) {
          // Thread t, row i: at 10:t:i and 250 ms.
          const auto moment = LocalMoment(2024, 3, 4, 10, t, i) + 250ms;
          writer->Write({moment, "ID: " + std::to_string(t) + "-" + std::to_string(i) + "\r\nAção \xff fim\r\n"});
        }
      });
    }
  }
  writer->Flush();

  const auto rows = StoredByText();
  ASSERT_EQ(rows.size(), std::size_t{kThreads * kRows});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRows; ++i) {
      const std::string text =
          text::RepairUtf8("ID: " + std::to_string(t) + "-" + std::to_string(i) + "\r\nAção \xff fim\r\n");
      const auto found = rows.find(text);
      ASSERT_NE(found, rows.end()) << text;
      EXPECT_EQ(found->second.usuario, "API");
      EXPECT_EQ(found->second.data, (db::Date{2024, 3, 4}));
      EXPECT_EQ(found->second.hora, (db::Time{10, static_cast<unsigned>(t), static_cast<unsigned>(i), 2500}));
    }
  }
  EXPECT_EQ(ApplicationLog(), "");
}

TEST_F(RunLogWriterTest, RowsQueuedTogetherShareOneCommit) {
  auto writer = NewWriter();
  Gate gate(manager_, 1);
  writer->Write({start_, "portao 1"});
  AwaitWriterAtGate(0);
  // Everything from here on is queued while the writer waits.
  for (int i = 0; i < 100; ++i)
    writer->Write({start_ + std::chrono::seconds(i), "linha " + std::to_string(i)});
  gate.Open();
  writer->Flush();

  const auto rows = Stored();
  ASSERT_EQ(rows.size(), 101u);
  std::set<std::int64_t> transactions;
  for (std::size_t i = 1; i < rows.size(); ++i)
    transactions.insert(rows[i].transaction);
  EXPECT_EQ(transactions.size(), 1u);
  EXPECT_NE(rows[0].transaction, rows[1].transaction);
}

TEST_F(RunLogWriterTest, TheDestructorWritesWhatIsStillQueued) {
  auto writer = NewWriter();
  Gate gate(manager_, 1);
  writer->Write({start_, "portao 1"});
  AwaitWriterAtGate(0);
  for (int i = 0; i < 100; ++i)
    writer->Write({start_, "linha " + std::to_string(i)});
  gate.Open();
  writer.reset();

  const auto rows = StoredByText();
  EXPECT_EQ(rows.size(), 101u);
  for (int i = 0; i < 100; ++i)
    EXPECT_TRUE(rows.contains("linha " + std::to_string(i))) << i;
}

TEST_F(RunLogWriterTest, ABatchCutByALostConnectionIsWrittenAgainRowByRow) {
  auto writer = NewWriter();
  Gate first(manager_, 1);
  Gate second(manager_, 2);
  writer->Write({start_, "portao 1"});
  AwaitWriterAtGate(0);
  writer->Write({start_, "antes"});
  writer->Write({start_, "portao 2"});
  writer->Write({start_, "depois"});
  first.Open();
  // "antes" is inserted and the batch waits at the second gate when the attachment goes.
  AwaitWriterAtGate(1);
  KillWriterAttachment();
  second.Open();
  writer->Flush();

  auto rows = StoredByText();
  ASSERT_EQ(rows.size(), 4u);
  for (const char* text : {"portao 1", "antes", "portao 2", "depois"})
    EXPECT_TRUE(rows.contains(text)) << text;
  // One transaction per row once the batch failed.
  EXPECT_EQ(
      (std::set<std::int64_t>{rows["antes"].transaction, rows["portao 2"].transaction, rows["depois"].transaction})
          .size(),
      3u);
  EXPECT_EQ(ApplicationLog(), "");
}

// Rows that fail because the database cannot be reached: kept in memory and written once it answers, unless the
// window for keeping them is shorter than the outage, or the writer stops first.
struct OutageCase {
  const char* name;
  int refusals;               // connections refused before the database answers
  std::chrono::minutes hold;  // how long the writer keeps the rows
  bool stop_during_outage;
  bool stored;  // else reported, with their text

  friend void PrintTo(const OutageCase& outage, std::ostream* out) { *out << outage.name; }
};

class RunLogWriterOutageTest : public RunLogWriterTest, public ::testing::WithParamInterface<OutageCase> {};

TEST_P(RunLogWriterOutageTest, RowsThatFailForWantOfTheDatabaseWaitForItWithinTheWindow) {
  const OutageCase& outage = GetParam();
  auto writer = NewWriterAfterOutage(outage.refusals, outage.hold);
  writer->Write({start_, "primeira"});
  writer->Write({start_ + 1s, "segunda\r\nlinha"});
  if (outage.stop_during_outage) {
    // Both rows were tried once and are waiting.
    while (refusals_ > outage.refusals - 2)
      std::this_thread::sleep_for(5ms);
    writer->Stop();
  }
  writer->Flush();

  const auto rows = StoredByText();
  const std::string reported = ApplicationLog();
  if (outage.stored) {
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.contains("primeira"));
    EXPECT_TRUE(rows.contains("segunda\r\nlinha"));
    EXPECT_EQ(reported, "");
  } else {
    EXPECT_TRUE(rows.empty());
    EXPECT_NE(reported.find("Agendador: linha do log de execução de 04/03/2024 10:00:40 não gravada (servidor fora do "
                            "ar): primeira"),
              std::string::npos)
        << reported;
    EXPECT_NE(reported.find("10:00:41 não gravada (servidor fora do ar): segunda | linha"), std::string::npos)
        << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 2) << reported;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outages, RunLogWriterOutageTest,
    ::testing::Values(OutageCase{"WrittenOnceTheDatabaseAnswers", 3, std::chrono::minutes(60), false, true},
                      OutageCase{"ReportedWhenTheWindowIsShorter", 3, std::chrono::minutes(0), false, false},
                      OutageCase{"ReportedWhenTheWriterStops", 1000, std::chrono::minutes(60), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the line of a row that cannot be written goes.
struct ReportCase {
  const char* name;
  bool log_writable;

  friend void PrintTo(const ReportCase& report, std::ostream* out) { *out << report.name; }
};

class RunLogWriterReportTest : public RunLogWriterTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(RunLogWriterReportTest, ARowThatCannotBeWrittenIsReportedAndTheRestOfItsBatchIsStored) {
  std::filesystem::path log_folder = LogFolder();
  if (!GetParam().log_writable) {
    // A folder below a file can never be made.
    support::WriteFile(db_.Folder() / "arquivo", "");
    log_folder = db_.Folder() / "arquivo" / "logs";
  }
  auto writer = NewWriter(log_folder);
  Gate gate(manager_, 1);
  writer->Write({start_, "portao 1"});
  AwaitWriterAtGate(0);
  // One batch of three, the second row refused.
  writer->Write({start_, "boa 1"});
  writer->Write({start_ + 1s, "recusada\r\nsegunda linha \xff\r\n"});
  writer->Write({start_, "boa 2"});
  if (!GetParam().log_writable) ::testing::internal::CaptureStderr();
  gate.Open();
  writer->Flush();
  const std::string reported = GetParam().log_writable ? ApplicationLog() : ::testing::internal::GetCapturedStderr();

  const auto rows = StoredByText();
  EXPECT_EQ(rows.size(), 3u);
  for (const char* text : {"portao 1", "boa 1", "boa 2"})
    EXPECT_TRUE(rows.contains(text)) << text;
  EXPECT_NE(reported.find("Agendador: linha do log de execução de 04/03/2024 10:00:41 não gravada ("),
            std::string::npos)
      << reported;
  EXPECT_NE(reported.find("linha recusada pelo teste"), std::string::npos) << reported;
  EXPECT_NE(reported.find("): recusada | segunda linha \xEF\xBF\xBD | "), std::string::npos) << reported;
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
  if (!GetParam().log_writable) {
    EXPECT_TRUE(reported.starts_with("agendamento: Agendador: ")) << reported;
    EXPECT_NE(reported.find("(application log: "), std::string::npos) << reported;
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations, RunLogWriterReportTest,
                         ::testing::Values(ReportCase{"ApplicationLog", true}, ReportCase{"Stderr", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a slot that ended leaves: its run-log row (none when it was dropped) and, when it was claimed, the end of its
// execution in the same transaction, pointing at that row.
struct EndCase {
  const char* name;
  bool claimed;
  SlotEnded::Outcome outcome;
  std::string texto;  // empty: no row
  const char* estado;
  std::optional<std::int32_t> status;

  friend void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }
};

http::Response Answer(long status, std::string body, std::uint64_t bytes) {
  http::Response response;
  response.status_code = status;
  response.body = std::move(body);
  response.body_bytes = bytes;
  return response;
}

class RunLogWriterEndTest : public RunLogWriterTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunLogWriterEndTest, ASlotThatEndedLeavesItsRowAndItsExecutionsEnd) {
  const EndCase& end = GetParam();
  Exec(
      "insert into agendamento (id_age, descricao_age, callback_age, verbo_http_age) "
      "values (7, 'a', 'http://127.0.0.1:9/cb', 1)");
  Exec(
      "insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe, reserva_exe) "
      "values (11, 7, timestamp '2024-03-04 10:00:00', 'reservado', timestamp '2024-03-04 10:00:01')");
  data::CallBack slot{.id = 7,
                      .url = "http://127.0.0.1:9/cb",
                      .verbo = 1,
                      .sql = "select 1",
                      .minute = data::SlotMinute::Of(LocalMoment(2024, 3, 4, 10, 0)),
                      .execution = end.claimed ? 11 : 0,
                      .inicio = start_ - 30s};
  auto writer = NewWriter();
  writer->DoLog({std::move(slot), start_, end.outcome});
  writer->Flush();

  const auto rows = Stored();
  ASSERT_EQ(rows.size(), end.texto.empty() ? 0u : 1u);
  if (!end.texto.empty()) {
    EXPECT_EQ(rows[0].texto, end.texto);
  }
  db::Connection connection("agendamento", manager_);
  db::Query execution(&connection);
  execution.Open(
      "select estado_exe, status_http_exe, inicio_exe, fim_exe, id_log_exe, "
      "(select max(id_log) from agendamento_log) from agendamento_exe where id_exe = 11");
  if (!end.claimed) {
    EXPECT_EQ(execution.Fields(0).AsString(), "reservado");
    EXPECT_TRUE(execution.Fields(3).IsNull());
    return;
  }
  EXPECT_EQ(execution.Fields(0).AsString(), end.estado);
  EXPECT_EQ(execution.Fields(1).IsNull() ? std::nullopt : std::optional(execution.Fields(1).AsInteger()), end.status);
  EXPECT_EQ(execution.Fields(2).AsDateTime(), (db::Timestamp{{2024, 3, 4}, {10, 0, 10}}));
  EXPECT_EQ(execution.Fields(3).AsDateTime(), (db::Timestamp{{2024, 3, 4}, {10, 0, 40}}));
  if (end.texto.empty()) {
    EXPECT_TRUE(execution.Fields(4).IsNull());
  } else {
    EXPECT_EQ(execution.Fields(4).AsLargeInt(), execution.Fields(5).AsLargeInt());
  }
}

constexpr char kLines[] = "ID: 7\r\nURL CallBack: http://127.0.0.1:9/cb\r\nVerbo: POST\r\n";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunLogWriterEndTest,
    ::testing::Values(
        EndCase{"Answered", true, SlotEnded::Answer{Answer(201, "ok", 2), "http://127.0.0.1:9/cb?a=1"},
                std::string(kLines) + "Content: ok\r\nStatus Code: 201\r\nURL Request: http://127.0.0.1:9/cb?a=1\r\n",
                "respondido", 201},
        EndCase{"AnsweredOutside2xx", true, SlotEnded::Answer{Answer(503, "", 0), "http://127.0.0.1:9/cb"},
                std::string(kLines) + "Content: \r\nStatus Code: 503\r\nURL Request: http://127.0.0.1:9/cb\r\n",
                "falhou", 503},
        EndCase{"AnswerCutAtTheCap", true, SlotEnded::Answer{Answer(200, "abc", 10), "http://127.0.0.1:9/cb"},
                std::string(kLines) + "Content: abc\r\nConteúdo cortado: guardados 3 de 10 bytes recebidos\r\n"
                                      "Status Code: 200\r\nURL Request: http://127.0.0.1:9/cb\r\n",
                "respondido", 200},
        EndCase{"Failed", true, SlotEnded::Error{"Tempo esgotado", data::kEstadoFalhou},
                std::string(kLines) + "Erro: Tempo esgotado\r\n", "falhou", std::nullopt},
        EndCase{"Skipped", true,
                SlotEnded::Error{"A chamada anterior deste agendamento ainda não terminou", data::kEstadoIgnorado},
                std::string(kLines) + "Erro: A chamada anterior deste agendamento ainda não terminou\r\n", "ignorado",
                std::nullopt},
        EndCase{"Dropped", true, SlotEnded::Dropped{}, "", "perdido", std::nullopt},
        EndCase{"UnclaimedError", false, SlotEnded::Error{"Tempo esgotado", data::kEstadoFalhou},
                std::string(kLines) + "Erro: Tempo esgotado\r\n", nullptr, std::nullopt},
        EndCase{"UnclaimedDropped", false, SlotEnded::Dropped{}, "", nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scheduling_test
