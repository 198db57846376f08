#include "scheduling/history_retention.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "data/connection_factory.h"
#include "data/data_set_factory.h"
#include "ops/io_utils.h"
#include "platform/clock/format.h"
#include "platform/db/database_error.h"
#include "platform/db/local_time.h"
#include "platform/db/query.h"

namespace scheduling {
namespace {

constexpr char kPrefix[] = "Retenção do histórico: ";
constexpr char kSetting[] = "QUORVANE_HISTORY_RETENTION_DAYS";

// Removes what `select` finds (the keys of at most one batch) through `remove` (one key as ":id"), one transaction
// per batch, until a batch comes back short or removes nothing (the rest is another host's), or `stopping`.
std::int64_t RemoveInBatches(db::Connection& connection, db::Query& select, db::Query& remove, std::size_t batch,
                             const std::atomic<bool>& stopping, std::int64_t& batches) {
  std::int64_t removed = 0;
  while (!stopping) {
    std::size_t found = 0;
    std::int64_t gone = 0;
    db::RunInTransaction(
        connection,
        [&] {
          std::vector<std::int64_t> keys;
          select.Close();
          for (select.Open(); !select.Eof(); select.Next())
            keys.push_back(select.Fields(0).AsLargeInt());
          select.Close();
          found = keys.size();
          for (const std::int64_t key : keys) {
            remove.ParamByName("id").SetValue(db::Value::LargeInt(key));
            try {
              gone += remove.ExecSQL();
            } catch (const db::DatabaseError& error) {
              // Another host's pass is removing the row: it is left to that pass.
              if (error.Kind() != db::ErrorKind::kLockConflict) throw;
            }
          }
        },
        db::LockWait::kNoWait);
    ++batches;
    removed += gone;
    if (found < batch || gone == 0) break;
  }
  return removed;
}

// A fold that found a schedule's rows changed between reading and removing them: it leaves them as they are.
struct TotalsChanged {};

// Folds the rows of AGENDAMENTO_TOTAL of each schedule that has several into one row of their sum (none when it is 0),
// `batch` schedules per transaction, until no schedule has several or `stopping`. Rows are removed by the range of
// keys read: a row committed meanwhile inside the range would be removed without being summed, so a batch that
// removes other than the rows it read is rolled back, and so is one that meets rows another host's pass is folding;
// either ends the folding (the other pass goes on, or the next pass does). Rows still uncommitted stay as they are.
std::int64_t FoldTotals(db::Connection& connection, data::DataSetFactory& factory, std::size_t batch,
                        const std::atomic<bool>& stopping) {
  db::Query& select = factory.NewQuery();
  select.Sql().Add("select id_age_tot, count(*), sum(quantidade_tot), min(id_tot), max(id_tot)");
  select.Sql().Add("  from agendamento_total group by id_age_tot having count(*) > 1");
  select.Sql().Add(" fetch first " + std::to_string(batch) + " rows only");
  db::Query& remove = factory.NewQuery();
  remove.Sql().Add("delete from agendamento_total where id_age_tot = :age and id_tot between :primeiro and :ultimo");
  db::Query& insert = factory.NewQuery();
  insert.Sql().Add("insert into agendamento_total (id_age_tot, quantidade_tot) values (:age, :soma)");
  struct Rows {
    std::int64_t schedule, count, sum, first, last;
  };
  std::int64_t folded = 0;
  while (!stopping) {
    std::vector<Rows> found;
    try {
      db::RunInTransaction(
          connection,
          [&] {
            select.Close();
            for (select.Open(); !select.Eof(); select.Next()) {
              found.push_back({select.Fields(0).AsLargeInt(), select.Fields(1).AsLargeInt(),
                               select.Fields(2).AsLargeInt(), select.Fields(3).AsLargeInt(),
                               select.Fields(4).AsLargeInt()});
            }
            select.Close();
            for (const Rows& rows : found) {
              remove.ParamByName("age").SetValue(db::Value::LargeInt(rows.schedule));
              remove.ParamByName("primeiro").SetValue(db::Value::LargeInt(rows.first));
              remove.ParamByName("ultimo").SetValue(db::Value::LargeInt(rows.last));
              if (remove.ExecSQL() != rows.count) throw TotalsChanged{};
              if (rows.sum == 0) continue;
              insert.ParamByName("age").SetValue(db::Value::LargeInt(rows.schedule));
              insert.ParamByName("soma").SetValue(db::Value::LargeInt(rows.sum));
              insert.ExecSQL();
            }
          },
          db::LockWait::kNoWait, db::StatementFailure::kAborts);
    } catch (const TotalsChanged&) {
      break;
    } catch (const db::DatabaseError& error) {
      if (error.Kind() != db::ErrorKind::kLockConflict) throw;
      break;
    }
    folded += static_cast<std::int64_t>(found.size());
    if (found.size() < batch) break;
  }
  return folded;
}

void WriteLine(const ops::ApplicationLog& log, const std::string& message) {
  log.WriteOrStderr(kPrefix + message);
}

}  // namespace

HistoryRetention::HistoryRetention(Connect connect, const clocks::Clock& clock, ops::ApplicationLog log,
                                   std::uint32_t days, std::size_t batch)
    : connect_(std::move(connect)),
      clock_(clock),
      log_(std::move(log)),
      days_(std::min(days, kMaxDays)),
      batch_(std::max<std::size_t>(batch, 1)),
      task_(
          std::chrono::duration_cast<std::chrono::milliseconds>(kFoldPeriod), [this] { Step(); },
          clocks::PeriodicTask::FirstStep::kAtStart) {}

HistoryRetention::~HistoryRetention() {
  Stop();
}

void HistoryRetention::Start() {
  stopping_ = false;
  task_.Start();
}

void HistoryRetention::Stop() {
  stopping_ = true;
  task_.Stop();
}

HistoryRetention::Removed HistoryRetention::Pass() {
  return Upkeep(days_ > 0);
}

HistoryRetention::Removed HistoryRetention::Upkeep(bool remove) {
  const std::unique_ptr<db::Connection> connection = connect_();
  auto factory = data::DataSetFactory::GetInstance(connection.get());
  Removed removed;
  if (remove) removed = RemoveOld(*connection, factory);
  // After the removals, which added their rows to the totals.
  removed.totals_folded = FoldTotals(*connection, factory, batch_, stopping_);
  return removed;
}

HistoryRetention::Removed HistoryRetention::RemoveOld(db::Connection& connection, data::DataSetFactory& factory) {
  const auto before = clock_.Now() - std::chrono::days(days_);
  const db::Timestamp limit = db::LocalTimestamp(before);
  const std::string rows = " fetch first " + std::to_string(batch_) + " rows only";
  Removed removed;

  db::Query& executions = factory.NewQuery();
  executions.Sql().Add("select id_exe from agendamento_exe where horario_exe < :antes" + rows);
  executions.ParamByName("antes").SetValue(db::Value::FromTimestamp(limit));
  db::Query& execution = factory.NewQuery();
  execution.Sql().Add("delete from agendamento_exe where id_exe = :id");
  removed.executions = RemoveInBatches(connection, executions, execution, batch_, stopping_, removed.batches);

  db::Query& run_log = factory.NewQuery();
  run_log.Sql().Add("select id_log from agendamento_log where usuario_log = 'API'");
  run_log.Sql().Add("   and (data_log < :dia or (data_log = :mesmo_dia and hora_log < :hora))" + rows);
  run_log.ParamByName("dia").SetValue(db::Value::FromDate(limit.date));
  run_log.ParamByName("mesmo_dia").SetValue(db::Value::FromDate(limit.date));
  run_log.ParamByName("hora").SetValue(db::Value::FromTime(limit.time));
  db::Query& row = factory.NewQuery();
  row.Sql().Add("delete from agendamento_log where id_log = :id and usuario_log = 'API'");
  removed.run_log = RemoveInBatches(connection, run_log, row, batch_, stopping_, removed.batches);

  WriteLine(log_, std::to_string(removed.executions) + " execuções e " + std::to_string(removed.run_log) +
                      " linhas do log de execução anteriores a " + clocks::FormatDateTime(before) + " removidas");
  return removed;
}

void HistoryRetention::RunOnce() {
  task_.RunOnce();
}

void HistoryRetention::Step() {
  try {
    const auto now = clock_.SteadyNow();
    if (!last_pass_ || now - *last_pass_ >= kPeriod) {
      // Counted from the pass's start, whether it failed or not: removals stay hourly.
      last_pass_ = now;
      Pass();
    } else {
      Upkeep(false);
    }
  } catch (const std::exception& error) {
    WriteLine(log_, std::string("a limpeza falhou: ") + error.what());
  }
}

settings::Parsed<std::uint32_t> HistoryRetention::ReadDays(const settings::Reader& reader) {
  return settings::Parsed<std::uint32_t>::Of([&] { return reader.Count(kSetting).value_or(kDefaultDays); });
}

std::uint32_t HistoryRetention::DaysSetting(const settings::Parsed<std::uint32_t>& setting,
                                            const ops::ApplicationLog& log) {
  const std::string* error = setting.Error();
  if (error == nullptr) return setting.Get();
  WriteLine(log, *error + "; mantidos " + std::to_string(kDefaultDays) + " dias");
  return kDefaultDays;
}

std::unique_ptr<HistoryRetention> StartHistoryRetention(
    db::ConnectionManager& connections, const settings::Parsed<std::uint32_t>& days_setting,
    const settings::Parsed<data::DatabaseCredentials>& credentials) {
  ops::ApplicationLog log(ops::IOUtils::GetApplicationLogDirectory(false), clocks::RealClock());
  const std::uint32_t days = HistoryRetention::DaysSetting(days_setting, log);
  const data::ConnectionFactory factory(ops::ModuleSetupFile(), connections, credentials);
  auto retention = std::make_unique<HistoryRetention>([factory] { return factory.Agendamento().NewConnection(); },
                                                      clocks::RealClock(), std::move(log), days);
  retention->Start();
  return retention;
}

}  // namespace scheduling
