/*
 * Deletes history older than a cut-off in batches and folds the executions' totals, on a periodic
 * task. Step chooses between a whole pass and the fold alone by the time since the last pass
 * began, and both go through Upkeep, which opens a connection for that one run. Stop raises
 * stopping_, which is handed to each batched operation, and then joins the thread.
 */
#include "scheduling/history_retention.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "data/connection_factory.h"
#include "data/data_set_factory.h"
#include "data/execution_store.h"
#include "ops/io_utils.h"
#include "platform/clock/format.h"
#include "platform/db/local_time.h"
#include "platform/db/query.h"

namespace scheduling {
namespace {

constexpr char kPrefix[] = "Retenção do histórico: ";
constexpr char kSetting[] = "QUORVANE_HISTORY_RETENTION_DAYS";

void WriteLine(const ops::ApplicationLog& log, const std::string& message) {
  log.WriteOrStderr(kPrefix + message);
}

}  // namespace

// The first step comes at start and finds last_pass_ empty, so it is a whole pass. A batch of 0 is
// raised to 1, as "fetch first 0 rows only" would never select a run-log row.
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
  // Lowered before the task starts, whose first step is immediate and would otherwise see the flag
  // of an earlier Stop.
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
  data::ExecutionStore executions(*connection);
  Removed removed;
  if (remove) removed = RemoveOld(*connection, executions);
  // After the removals, which added their rows to the totals.
  removed.totals_folded = executions.FoldTotals(batch_, stopping_);
  return removed;
}

HistoryRetention::Removed HistoryRetention::RemoveOld(db::Connection& connection, data::ExecutionStore& executions) {
  const auto before = clock_.Now() - std::chrono::days(days_);
  const db::Timestamp limit = db::LocalTimestamp(before);
  const std::string rows = " fetch first " + std::to_string(batch_) + " rows only";
  Removed removed;
  removed.executions = executions.RemoveBefore(limit, batch_, stopping_, removed.batches);

  auto factory = data::DataSetFactory::GetInstance(&connection);
  db::Query& run_log = factory.NewQuery();
  run_log.Sql().Add("select id_log from agendamento_log where usuario_log = 'API'");
  // Date and time are separate columns: for a limit of 10 March 14:30, a row of 9 March 23:00 goes
  // by the first test, one of 10 March 14:29 by the second, and one of 10 March 14:30 stays.
  run_log.Sql().Add("   and (data_log < :dia or (data_log = :mesmo_dia and hora_log < :hora))" + rows);
  run_log.ParamByName("dia").SetValue(db::Value::FromDate(limit.date));
  run_log.ParamByName("mesmo_dia").SetValue(db::Value::FromDate(limit.date));
  run_log.ParamByName("hora").SetValue(db::Value::FromTime(limit.time));
  db::Query& row = factory.NewQuery();
  // The user is tested again here, so the delete itself cannot reach another user's row.
  row.Sql().Add("delete from agendamento_log where id_log = :id and usuario_log = 'API'");
  removed.run_log = data::RemoveInBatches(connection, run_log, row, batch_, stopping_, removed.batches);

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
    // Steady time, so setting the wall clock neither hastens nor delays a pass. A step 59 minutes
    // after the last pass began just folds, and the pass falls to a later step.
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
  // An unset value becomes 90 here, while a failed read is kept in the result for DaysSetting to
  // log.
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
  // The lambda holds its own copy of the factory, because the thread goes on connecting after this
  // function has returned.
  auto retention = std::make_unique<HistoryRetention>([factory] { return factory.Agendamento().NewConnection(); },
                                                      clocks::RealClock(), std::move(log), days);
  retention->Start();
  return retention;
}

}  // namespace scheduling
