// Retention of the scheduler's history on a real database, with the clock set by the test: a pass removes, batch by
// batch, the executions whose slot and the scheduler's run-log rows whose date lie before the retention, and
// nothing else; passes of two hosts at once share the work without failing; the setting is read as documented.
#include "scheduling/history_retention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "../data/scoped_env.h"
#include "platform/db/connection.h"
#include "platform/settings/reader.h"
#include "support/db_test.h"
#include "support/file_text.h"
#include "support/local_moment.h"
#include "support/temp_folder.h"

namespace scheduling {
namespace {

using support::LocalMoment;

class HistoryRetentionTest : public support::DbConnectionsTest {
 protected:
  HistoryRetentionTest() {
    Exec("insert into agendamento (id_age, descricao_age, callback_age) values (1, 'um', 'http://127.0.0.1:9/')");
    Exec("insert into agendamento (id_age, descricao_age, callback_age) values (2, 'dois', 'http://127.0.0.1:9/')");
  }

  std::unique_ptr<HistoryRetention> Retention(std::uint32_t days, std::size_t batch) {
    return std::make_unique<HistoryRetention>(
        [this] { return std::make_unique<db::Connection>("agendamento", manager_); }, clock_,
        ops::ApplicationLog(logs_.path(), clock_), days, batch);
  }

  void Execution(int id, int schedule, const std::string& slot) {
    Exec("insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe) values (" + std::to_string(id) +
         ", " + std::to_string(schedule) + ", timestamp '" + slot + "', 'respondido')");
  }
  void LogRow(int id, const std::string& user, const std::string& date, const std::string& time) {
    Exec("insert into agendamento_log (id_log, data_log, hora_log, usuario_log, texto_log) values (" +
         std::to_string(id) + ", date '" + date + "', time '" + time + "', " +
         (user.empty() ? std::string("null") : "'" + user + "'") + ", 'texto')");
  }

  std::string LogText() const { return support::ReadFile(std::filesystem::path(logs_.path()) / "log.txt"); }

  // Thirty days back from noon of 1 June is noon of 2 May, local time.
  clocks::ManualClock clock_{LocalMoment(2024, 6, 1, 12, 0)};
  support::TempFolder logs_;
};

TEST_F(HistoryRetentionTest, APassRemovesOldExecutionsAndOldSchedulerRowsInBatchesAndKeepsTheRest) {
  Execution(1, 1, "2024-01-01 00:00:00");
  Execution(2, 1, "2024-03-15 10:00:00");
  Execution(3, 1, "2024-05-02 11:59:00");  // a minute before the limit
  Execution(4, 1, "2024-05-02 12:00:00");  // at the limit: kept
  Execution(5, 1, "2024-05-30 08:00:00");
  Execution(6, 2, "2024-04-01 09:00:00");
  LogRow(11, "API", "2024-01-01", "10:00:00");
  LogRow(12, "API", "2024-02-02", "23:59:59");
  LogRow(13, "API", "2024-05-02", "11:00:00");    // the limit's day, before its time
  LogRow(14, "API", "2024-05-02", "12:30:00");    // the limit's day, after its time: kept
  LogRow(15, "API", "2024-05-31", "08:00:00");    // recent: kept
  LogRow(16, "maria", "2023-01-01", "08:00:00");  // a user's change-log row of any age: kept
  LogRow(17, "", "2023-01-01", "08:00:00");       // a row of nobody is nobody's scheduler row: kept

  const auto retention = Retention(30, 2);
  const HistoryRetention::Removed removed = retention->Pass();
  EXPECT_EQ(removed.executions, 4);
  EXPECT_EQ(removed.run_log, 3);
  // Executions: two full batches and the short one that finds nothing; run log: a full batch and a short one.
  EXPECT_EQ(removed.batches, 5);
  EXPECT_EQ(Column("select id_exe from agendamento_exe order by id_exe", ","), "4,5");
  EXPECT_EQ(Column("select id_log from agendamento_log order by id_log", ","), "14,15,16,17");
  EXPECT_NE(LogText().find("Retenção do histórico: 4 execuções e 3 linhas do log de execução anteriores a "
                           "02/05/2024 12:00:00 removidas"),
            std::string::npos)
      << LogText();

  // Nothing is left to remove until time moves on.
  const HistoryRetention::Removed again = retention->Pass();
  EXPECT_EQ(again.executions, 0);
  EXPECT_EQ(again.run_log, 0);
  clock_.Advance(std::chrono::hours(24 * 2));
  const HistoryRetention::Removed later = retention->Pass();
  EXPECT_EQ(later.executions, 1);  // the slot at the old limit
  EXPECT_EQ(later.run_log, 1);
  EXPECT_EQ(Column("select id_exe from agendamento_exe order by id_exe", ","), "5");
  EXPECT_EQ(Column("select id_log from agendamento_log order by id_log", ","), "15,16,17");
}

TEST_F(HistoryRetentionTest, TwoHostsPassingAtOnceRemoveEachRowOnceWithoutFailing) {
  constexpr int kOld = 60;
  for (int i = 1; i <= kOld; ++i) {
    char slot[32];
    std::snprintf(slot, sizeof slot, "2024-01-01 %02d:%02d:00", i / 60, i % 60);
    Execution(i, 1 + i % 2, slot);
    LogRow(100 + i, "API", "2024-01-01", "00:00:00");
  }
  Execution(1000, 1, "2024-05-31 00:00:00");
  LogRow(2000, "API", "2024-05-31", "00:00:00");

  const auto first = Retention(30, 3);
  const auto second = Retention(30, 3);
  HistoryRetention::Removed a;
  HistoryRetention::Removed b;
  {
    std::jthread one([&] { a = first->Pass(); });
    std::jthread two([&] { b = second->Pass(); });
  }
  EXPECT_EQ(a.executions + b.executions, kOld);
  EXPECT_EQ(a.run_log + b.run_log, kOld);
  EXPECT_EQ(Column("select id_exe from agendamento_exe", ","), "1000");
  EXPECT_EQ(Column("select id_log from agendamento_log", ","), "2000");
}

// Each schedule's totals, as "schedule:sum/rows".
std::string TotalsQuery() {
  return "select id_age_tot || ':' || sum(quantidade_tot) || '/' || count(*) from agendamento_total"
         " group by id_age_tot order by id_age_tot";
}

TEST_F(HistoryRetentionTest, APassFoldsEachSchedulesTotalsIntoOneRowOfTheirSum) {
  for (int i = 1; i <= 5; ++i)
    Execution(i, 1, "2024-05-30 08:0" + std::to_string(i) + ":00");
  Execution(6, 2, "2024-05-30 08:00:00");
  Execution(7, 2, "2024-05-30 08:01:00");
  Exec("delete from agendamento_exe where id_exe in (2, 6, 7)");
  Exec("insert into agendamento (id_age, descricao_age, callback_age) values (3, 'tres', 'http://127.0.0.1:9/')");
  Execution(8, 3, "2024-05-30 08:00:00");
  // One row per execution on Firebird, one per statement and schedule on PostgreSQL: several either way.
  ASSERT_EQ(Column(TotalsQuery(), ","), support::Target().PostgreSql() ? "1:4/6,2:0/3,3:1/1" : "1:4/6,2:0/4,3:1/1");

  // Keeping everything, a pass folds all the same, a batch of one schedule at a time; a schedule whose executions
  // are all gone keeps no row, and one with a single row is left alone.
  const HistoryRetention::Removed removed = Retention(0, 1)->Pass();
  EXPECT_EQ(removed.totals_folded, 2);
  EXPECT_EQ(removed.executions, 0);
  EXPECT_EQ(Column(TotalsQuery(), ","), "1:4/1,3:1/1");
  EXPECT_EQ(Column("select count(*) from agendamento_exe", ","), "5");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(logs_.path()) / "log.txt"));

  // Removals add their rows before the fold of the same pass; the next pass finds nothing to fold.
  const auto retention = Retention(30, 10);
  Execution(9, 1, "2024-01-01 00:00:00");
  EXPECT_EQ(retention->Pass().totals_folded, 1);
  EXPECT_EQ(Column(TotalsQuery(), ","), "1:4/1,3:1/1");
  EXPECT_EQ(retention->Pass().totals_folded, 0);
}

// The thread's steps: a whole pass at first and once an hour, the totals alone folded in between.
TEST_F(HistoryRetentionTest, StepsFoldTheTotalsEveryFewMinutesAndRemoveOnceAnHour) {
  Execution(1, 1, "2024-01-01 00:00:00");
  Execution(2, 1, "2024-05-30 08:00:00");
  const auto retention = Retention(30, 10);
  retention->RunOnce();
  EXPECT_EQ(Column("select id_exe from agendamento_exe order by id_exe", ","), "2");
  EXPECT_EQ(Column(TotalsQuery(), ","), "1:1/1");

  Execution(3, 1, "2024-01-02 00:00:00");  // already older than the retention
  Execution(4, 1, "2024-05-30 08:01:00");
  clock_.Advance(HistoryRetention::kFoldPeriod);
  retention->RunOnce();
  EXPECT_EQ(Column("select id_exe from agendamento_exe order by id_exe", ","), "2,3,4");
  EXPECT_EQ(Column(TotalsQuery(), ","), "1:3/1");

  clock_.Advance(HistoryRetention::kPeriod - HistoryRetention::kFoldPeriod);
  retention->RunOnce();
  EXPECT_EQ(Column("select id_exe from agendamento_exe order by id_exe", ","), "2,4");
  EXPECT_EQ(Column(TotalsQuery(), ","), "1:2/1");
}

struct SettingCase {
  const char* value;  // nullptr: not set
  std::uint32_t days;
  bool logged;
};

TEST_F(HistoryRetentionTest, TheSettingIsReadAsWholeDaysAndAnythingElseGivesTheDefaultWithOneLine) {
  const SettingCase kCases[] = {{nullptr, 90, false}, {"0", 0, false},          {"7", 7, false}, {"365", 365, false},
                                {"abc", 90, true},    {"-1", 90, true},         {"", 90, true},  {"1.5", 90, true},
                                {" 7", 90, true},     {"99999999999", 90, true}};
  for (const SettingCase& setting : kCases) {
    data::ScopedEnv env;
    if (setting.value == nullptr) {
      env.Clear("QUORVANE_HISTORY_RETENTION_DAYS");
    } else {
      env.Set("QUORVANE_HISTORY_RETENTION_DAYS", setting.value);
    }
    const support::TempFolder folder;
    const ops::ApplicationLog log(folder.path(), clock_);
    EXPECT_EQ(HistoryRetention::DaysSetting(HistoryRetention::ReadDays(settings::Reader::Process()), log), setting.days)
        << (setting.value ? setting.value : "unset");
    const std::filesystem::path file = std::filesystem::path(folder.path()) / "log.txt";
    const std::string text = std::filesystem::exists(file) ? support::ReadFile(file) : std::string();
    EXPECT_EQ(text.find("QUORVANE_HISTORY_RETENTION_DAYS") != std::string::npos, setting.logged) << text;
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

}  // namespace
}  // namespace scheduling
