#include "scheduling/scheduler_run.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <iterator>
#include <utility>

#include "data/data_set_factory.h"
#include "platform/clock/weekly_runs.h"
#include "platform/http/url.h"
#include "platform/text/text.h"
#include "scheduling/local_time.h"

namespace scheduling {
namespace {

// Index 0 is Sunday, as std::tm counts weekdays.
constexpr std::array<const char*, 7> kWeekdayColumns{"domingo_age", "segunda_age", "terca_age", "quarta_age",
                                                     "quinta_age",  "sexta_age",   "sabado_age"};

// The due list's batches of claims, [begin, end) each, the same on every host: the first small, so that the first
// calls go out at once, then doubling up to a size at which a commit is rare beside the inserts.
std::vector<std::pair<std::size_t, std::size_t>> ClaimBatches(std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> batches;
  std::size_t size = 100;
  for (std::size_t begin = 0; begin < count; begin += size, size = std::min<std::size_t>(size * 2, 1600)) {
    batches.emplace_back(begin, std::min(count, begin + size));
  }
  return batches;
}

db::Time TimeOfDay(std::chrono::minutes after_midnight) {
  return db::Time{static_cast<unsigned>(after_midnight.count() / 60),
                  static_cast<unsigned>(after_midnight.count() % 60)};
}

}  // namespace

Agendamento::Agendamento(const RunContext& context)
    : context_(context),
      connection_(context.connections.Agendamento().NewConnection()),
      executions_(*connection_, context.host, context.pid) {}

RunOutcome Agendamento::Execute(const data::SlotMinute& minute, std::chrono::system_clock::time_point stale_before,
                                std::chrono::system_clock::time_point dead_before) {
  RunOutcome outcome;
  std::vector<data::CallBack> callbacks = GetCallBacks(minute, outcome);
  const auto batches = ClaimBatches(callbacks.size());
  // Hosts that share a minute start at different batches, so that they claim side by side instead of queueing on
  // each other's uncommitted rows. One call at a time keeps the due-list order from the first batch.
  const std::size_t first =
      context_.settings.concurrency == 1 || batches.empty()
          ? 0
          : std::hash<std::string>{}(context_.host + "/" + std::to_string(context_.pid)) % batches.size();
  try {
    // A batch that another host is claiming right now is left until the others are done; by then that host has
    // committed, and what it won is left out at once.
    std::vector<std::vector<data::CallBack>> deferred;
    for (std::size_t at = 0; at < batches.size(); ++at) {
      const auto [begin, end] = batches[(first + at) % batches.size()];
      std::vector<data::CallBack> batch(std::make_move_iterator(callbacks.begin() + static_cast<std::ptrdiff_t>(begin)),
                                        std::make_move_iterator(callbacks.begin() + static_cast<std::ptrdiff_t>(end)));
      data::ExecutionStore::Claimed claimed = executions_.Claim(minute, std::move(batch), context_.clock.Now(),
                                                                dead_before, data::ExecutionStore::Busy::kDefer);
      context_.dispatcher.Launch(minute, std::move(claimed.won));
      if (!claimed.deferred.empty()) deferred.push_back(std::move(claimed.deferred));
    }
    for (std::vector<data::CallBack>& batch : deferred) {
      context_.dispatcher.Launch(minute, executions_
                                             .Claim(minute, std::move(batch), context_.clock.Now(), dead_before,
                                                    data::ExecutionStore::Busy::kWait)
                                             .won);
    }
  } catch (...) {
    // What was handed over gets its summary now; a later try of the minute hands over the rest under its own.
    context_.dispatcher.CloseMinute(minute);
    throw;
  }
  context_.dispatcher.CloseMinute(minute);
  executions_.Advance(minute.at);
  outcome.expired = executions_.ExpireClaims(stale_before);
  return outcome;
}

std::size_t Agendamento::RecordMissed(const data::SlotMinute& minute) {
  RunOutcome ignored;
  return executions_.RecordMissed(minute, GetCallBacks(minute, ignored), context_.clock.Now());
}

std::vector<std::pair<data::HostProcess, std::int64_t>> Agendamento::Join(std::chrono::system_clock::time_point inicio,
                                                                          const std::function<bool(int pid)>& runs) {
  // An earlier process with this one's number left claims and a row made before this one started (the stored start
  // is rounded: a process of the same number is seconds older at the least); another process under this name that
  // still runs is a host of its own on the same machine.
  const auto before_this_one = inicio - std::chrono::seconds(1);
  std::vector<std::pair<data::HostProcess, std::int64_t>> settled;
  for (const data::HostProcess& process : executions_.ProcessesOfThisHost()) {
    const bool same_number = process.pid == context_.pid;
    if (same_number ? process.inicio >= before_this_one : runs(process.pid)) continue;
    const auto claims = executions_.Settle(process, same_number ? before_this_one : context_.clock.Now());
    if (claims) settled.emplace_back(process, *claims);
  }
  return settled;
}

bool Agendamento::Installed() {
  return executions_.Installed();
}

std::optional<std::chrono::system_clock::time_point> Agendamento::NextAfterProgress() {
  const auto progress = executions_.Progress();
  if (!progress) return std::nullopt;
  return *progress + std::chrono::minutes(1);
}

data::ManualRun Agendamento::RunNow(std::int64_t id, const std::string& usuario,
                                    std::chrono::system_clock::time_point stale_before) {
  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& query = NewCallBackQuery(factory);
  query.Sql().Add(" where age.id_age = :id_age");
  query.ParamByName("id_age").SetValue(db::Value::LargeInt(id));
  const auto now = context_.clock.Now();
  RunOutcome ignored;
  std::vector<data::CallBack> callbacks = ReadCallBacks(query, data::SlotMinute::Of(FloorToMinute(now)), ignored);
  if (callbacks.empty()) return {};
  data::CallBack& callback = callbacks.front();
  const data::ManualRun claim =
      executions_.ClaimManual(callback, usuario, now, stale_before, context_.settings.run_now_per_minute);
  if (claim.outcome != data::ManualRun::Outcome::kStarted) return claim;
  try {
    context_.dispatcher.LaunchManual(callback);
  } catch (const std::exception& error) {
    // Claimed and never to be called: its row ends failed with the reason instead of holding later runs back.
    context_.run_log.DoLog(
        {std::move(callback), context_.clock.Now(), SlotEnded::Error{error.what(), data::kEstadoFalhou}});
    throw;
  }
  return claim;
}

std::vector<data::CallBack> Agendamento::GetCallBacks(const data::SlotMinute& minute, RunOutcome& outcome) {
  const std::vector<clocks::DueWindow> windows =
      clocks::DueWindows(std::chrono::floor<std::chrono::minutes>(minute.at));
  if (windows.empty()) return {};

  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& query = NewCallBackQuery(factory);
  query.Sql().Add(" inner join agendamento_hora ora on ora.id_age_ora = age.id_age");
  query.Sql().Add(" where age.status_age = 1");
  // Only whole minutes are times of day that run.
  query.Sql().Add("   and extract(second from ora.hora_ora) = 0");
  // Usually one window, the minute's own time; after a gap in the local clock, the times it skipped too.
  for (std::size_t at = 0; at < windows.size(); ++at) {
    const std::string n = std::to_string(at);
    query.Sql().Add(std::string(at == 0 ? "   and (" : "     or ") + "(!diasemana" + n +
                    " = true and ora.hora_ora between :de" + n + " and :ate" + n + ")" +
                    (at + 1 == windows.size() ? ")" : ""));
  }
  // Every host reads the list in the same order, so their claims meet in the same batches.
  query.Sql().Add(" order by age.id_age");
  for (std::size_t at = 0; at < windows.size(); ++at) {
    const std::string n = std::to_string(at);
    // A fixed column name from the table above, never outside text.
    query.MacroByName("diasemana" + n).SetValue(kWeekdayColumns.at(windows[at].weekday));
    query.ParamByName("de" + n).SetValue(db::Value::FromTime(TimeOfDay(windows[at].first)));
    query.ParamByName("ate" + n).SetValue(db::Value::FromTime(TimeOfDay(windows[at].last)));
  }
  return ReadCallBacks(query, minute, outcome);
}

db::Query& Agendamento::NewCallBackQuery(data::DataSetFactory& factory) {
  db::Query& query = factory.NewQuery();
  query.Sql().Add("select age.id_age, age.callback_age, age.verbo_http_age, age.url_valida_age, age.sql_age");
  query.Sql().Add("  from agendamento age");
  return query;
}

std::vector<data::CallBack> Agendamento::ReadCallBacks(db::Query& query, const data::SlotMinute& minute,
                                                       RunOutcome& outcome) {
  query.Fetch().mode = db::FetchMode::kAll;
  query.Open();
  std::vector<data::CallBack> callbacks;
  for (query.First(); !query.Eof(); query.Next()) {
    const std::int64_t id = query.FieldByName("id_age").AsLargeInt();
    // Several times of one schedule due at one minute (stored twice, or skipped by the clock) are one slot.
    if (!callbacks.empty() && callbacks.back().id == id) continue;
    callbacks.push_back({.id = id,
                         .url = GetCallBackURL(query, outcome),
                         .verbo = query.FieldByName("verbo_http_age").AsSmallInt(),
                         .sql = query.FieldByName("sql_age").AsString(),
                         .minute = minute});
  }
  return callbacks;
}

std::string Agendamento::GetCallBackURL(db::Query& row, RunOutcome& outcome) {
  std::string url = row.FieldByName("callback_age").AsString();
  if (row.FieldByName("url_valida_age").AsBoolean()) return url;

  const std::string interna = text::WithTrailingSlash(context_.base_url.GetBaseURLInterna());
  const std::string& publica = context_.settings.public_api_url;
  if (text::IsBlank(publica)) {
    outcome.rewrite_refusal = "QUORVANE_PUBLIC_API_URL não está definida";
    return url;
  }
  if (!http::IsAbsoluteHttpUrl(interna)) {
    outcome.rewrite_refusal = "\"urlBase\" não é uma URL http(s) absoluta: " + http::RedactedUrl(interna);
    return url;
  }
  url = text::ReplaceAll(url, text::WithTrailingSlash(publica), interna);

  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& update = factory.NewQuery();
  update.Sql().Add("update agendamento set url_valida_age = true, callback_age = :callback_age where id_age = :id_age");
  update.ParamByName("callback_age").SetValue(db::Value::String(url));
  update.ParamByName("id_age").SetValue(db::Value::LargeInt(row.FieldByName("id_age").AsLargeInt()));
  update.ExecSQL();
  outcome.rewritten = true;
  return url;
}

}  // namespace scheduling
