#include "scheduling/scheduler.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "ops/io_utils.h"
#include "platform/clock/format.h"
#include "scheduling/local_time.h"
#include "scheduling/scheduler_run.h"

namespace scheduling {
namespace {

constexpr char kPrefix[] = "Agendador: ";

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

// A claim older than both its transfers' deadlines, with a minute to spare, belongs to a host that is gone.
std::chrono::system_clock::duration StaleClaimAge(const SchedulerSettings& settings) {
  return 2 * settings.callback_timeout * 10 + std::chrono::minutes(1);
}

}  // namespace

Scheduler::Scheduler(SchedulerContext context)
    : context_(std::move(context)),
      host_(HostName()),
      pid_(static_cast<int>(::getpid())),
      started_(context_.clock.Now()),
      run_log_([this] { return context_.connections.Agendamento().NewConnection(); }, context_.settings.catchup,
               context_.log, context_.metrics),
      dispatcher_(DispatcherContext{context_.base_url, context_.clock, context_.settings, run_log_,
                                    [this](std::string_view message) { Log(message); }, context_.metrics}),
      heartbeat_([this] { return context_.connections.Agendamento().NewConnection(); }, context_.clock,
                 context_.settings.heartbeat, data::HostProcess{.host = host_, .pid = pid_, .inicio = started_},
                 [this](std::string_view message) { Log(message); }, context_.metrics),
      thread_([this](std::stop_token stop) { Loop(stop); }) {}

Scheduler::~Scheduler() {
  Stop();
}

void Scheduler::Stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  dispatcher_.Stop();
  run_log_.Stop();
  // A host that never joined (its database lacks the tables, or never answered) has no heartbeat nor anything to
  // leave.
  if (joined_) {
    heartbeat_.Leave();
    joined_ = false;
  }
}

void Scheduler::WaitUntilIdle() {
  dispatcher_.WaitUntilIdle();
}

data::ManualRun Scheduler::RunNow(std::int64_t id, const std::string& usuario) {
  const RunContext context = RunContextOf();
  return Agendamento(context).RunNow(id, usuario, context_.clock.Now() - StaleClaimAge(context_.settings));
}

void Scheduler::Loop(std::stop_token stop) {
  using std::chrono::minutes;
  // Where to go on from comes from the database, once it can be read.
  std::optional<std::chrono::system_clock::time_point> next;
  auto retry = FloorToMinute(context_.clock.Now());
  while (!stop.stop_requested()) {
    const auto now = context_.clock.Now();
    const auto current = FloorToMinute(now);
    if (!next) {
      if (now < retry) {
        context_.waiter->WaitUntil(retry, stop);
        continue;
      }
      const Resumption resumed = Resume(current);
      if (resumed.refused) return;
      next = resumed.next;
      retry = current + minutes(1);
      continue;
    }
    if (now < *next) {
      context_.waiter->WaitUntil(*next, stop);
      continue;
    }
    if (current - *next > context_.settings.catchup) {
      const auto first = current - context_.settings.catchup;
      Log("execução atrasada; os minutos de " + clocks::FormatDateTime(*next) + " a " +
          clocks::FormatDateTime(first - minutes(1)) + " não foram executados");
      for (; *next < first && !stop.stop_requested(); *next += minutes(1))
        RecordMissed(*next);
      continue;
    }
    if (!RunMinute(*next)) {
      // The minute stays next: what it did not claim is claimed on the next try, a minute later, and recorded
      // missed once the minute leaves the catch-up window.
      context_.waiter->WaitUntil(current + minutes(1), stop);
      continue;
    }
    *next += minutes(1);
  }
}

Scheduler::Resumption Scheduler::Resume(std::chrono::system_clock::time_point current) {
  try {
    const RunContext context = RunContextOf();
    Agendamento worker(context);
    if (!worker.Installed()) {
      Log(std::string("não iniciado: o banco de agendamento não tem a tabela AGENDAMENTO_EXE; aplique ") +
          data::kUpgradeScript);
      return {.refused = true, .next = std::nullopt};
    }
    Join(worker);
    joined_ = true;
    // The first beat before the first claim: from it on, this host can tell dead hosts' claims from live ones'.
    heartbeat_.RunOnce();
    heartbeat_.Start();
    // A fresh database starts at the current minute; otherwise every host goes on after the last minute claimed.
    return {.refused = false, .next = worker.NextAfterProgress().value_or(current)};
  } catch (const std::exception& error) {
    Log("a execução de " + clocks::FormatDateTime(current) + " falhou: " + error.what());
    return {};
  }
}

void Scheduler::Join(Agendamento& worker) {
  // The same name means the same machine, where a process that is gone is known at once.
  const auto runs = [](int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); };
  for (const auto& [process, claims] : worker.Join(started_, runs)) {
    context_.metrics.HostSettled(static_cast<std::size_t>(claims));
    context_.metrics.Missed(static_cast<std::size_t>(claims));
    Log("o processo " + std::to_string(process.pid) + " anterior deste host parou; " + std::to_string(claims) +
        " chamadas abertas dele foram registradas como perdidas");
  }
}

void Scheduler::RecordMissed(std::chrono::system_clock::time_point minute) {
  try {
    const RunContext context = RunContextOf();
    context_.metrics.Missed(Agendamento(context).RecordMissed(data::SlotMinute::Of(minute)));
  } catch (const std::exception& error) {
    Log("os horários perdidos de " + clocks::FormatDateTime(minute) + " não foram registrados: " + error.what());
  }
}

RunContext Scheduler::RunContextOf() {
  return RunContext{
      context_.connections, context_.base_url, context_.clock, context_.settings, run_log_, dispatcher_, host_, pid_};
}

bool Scheduler::RunMinute(std::chrono::system_clock::time_point minute) {
  // The minute's local time, read once for the whole trip: the claims, the slot's header and the summary show it.
  const data::SlotMinute slot = data::SlotMinute::Of(minute);
  // When daylight saving ends, the local clock shows an hour again: its minutes ran already.
  const std::tm& local = slot.local;
  const LocalMinute key{local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min};
  if (last_run_ && key <= *last_run_) return true;

  try {
    const RunContext context = RunContextOf();
    Agendamento worker(context);
    const RunOutcome outcome =
        worker.Execute(slot, context_.clock.Now() - StaleClaimAge(context_.settings), heartbeat_.DeadBefore());
    context_.metrics.Missed(static_cast<std::size_t>(outcome.expired));
    context_.metrics.LastMinute(minute);
    if (outcome.rewritten) last_refusal_.clear();
    // One line per reason, not one per minute.
    if (!outcome.rewrite_refusal.empty() && outcome.rewrite_refusal != last_refusal_) {
      last_refusal_ = outcome.rewrite_refusal;
      Log("URLs de callback chamadas sem reescrita: " + last_refusal_);
    }
    last_run_ = key;
    return true;
  } catch (const std::exception& error) {
    Log("a execução de " + clocks::FormatDateTime(minute) + " falhou: " + error.what());
    return false;
  }
}

void Scheduler::Log(std::string_view message) const {
  context_.log.WriteOrStderr(kPrefix + std::string(message));
}

std::unique_ptr<Scheduler> StartAgendamentos(db::ConnectionManager& connections, metrics::SchedulerMetrics& metrics,
                                             const SchedulingSettings& configured,
                                             const settings::Parsed<data::DatabaseCredentials>& credentials) {
  SchedulerSettings scheduler = configured.scheduler.Get();
  if (!scheduler.enabled) return nullptr;
  ops::ApplicationLog log(ops::IOUtils::GetApplicationLogDirectory(false), clocks::RealClock());
  scheduler.run_now_per_minute = SchedulerSettings::RunNowPerMinute(configured.run_now_per_minute, log);
  return std::make_unique<Scheduler>(SchedulerContext{
      .connections = data::ConnectionFactory(ops::ModuleSetupFile(), connections, credentials),
      .base_url = ops::BaseURL(ops::ModuleSetupFile()),
      .clock = clocks::RealClock(),
      .waiter = std::make_unique<SystemWaiter>(),
      .log = std::move(log),
      .settings = std::move(scheduler),
      .metrics = metrics,
  });
}

}  // namespace scheduling
