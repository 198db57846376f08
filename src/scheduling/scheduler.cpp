#include "scheduling/scheduler.h"

#include <cstdio>
#include <exception>

#include "ops/io_utils.h"
#include "platform/clock/format.h"
#include "scheduling/local_time.h"
#include "scheduling/scheduler_run.h"

namespace scheduling {
namespace {

constexpr char kPrefix[] = "Agendador: ";

}  // namespace

Scheduler::Scheduler(SchedulerContext context)
    : context_(std::move(context)),
      run_log_([this] { return context_.connections.Agendamento().NewConnection(); }, context_.log),
      dispatcher_(DispatcherContext{context_.base_url, context_.clock, context_.settings, run_log_,
                                    [this](std::string_view message) { Log(message); }}),
      thread_([this](std::stop_token stop) { Loop(stop); }) {}

Scheduler::~Scheduler() {
  Stop();
}

void Scheduler::Stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  dispatcher_.Stop();
  run_log_.Flush();
}

void Scheduler::WaitUntilIdle() {
  dispatcher_.WaitUntilIdle();
}

void Scheduler::Loop(std::stop_token stop) {
  using std::chrono::minutes;
  auto next = FloorToMinute(context_.clock.Now());
  while (!stop.stop_requested()) {
    const auto now = context_.clock.Now();
    if (now < next) {
      context_.waiter->WaitUntil(next, stop);
      continue;
    }
    const auto current = FloorToMinute(now);
    if (current - next > context_.settings.catchup) {
      Log("execução atrasada; os minutos de " + clocks::FormatDateTime(next) + " a " +
          clocks::FormatDateTime(current - minutes(1)) + " não foram executados");
      next = current;
    }
    RunMinute(next);
    next += minutes(1);
  }
}

void Scheduler::RunMinute(std::chrono::system_clock::time_point minute) {
  // When daylight saving ends, the local clock shows an hour again: its minutes ran already.
  const std::tm local = clocks::LocalTime(minute);
  const LocalMinute key{local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min};
  if (last_run_ && key <= *last_run_) return;
  last_run_ = key;

  try {
    const RunContext context{context_.connections, context_.base_url, context_.clock,
                             context_.settings,    run_log_,          dispatcher_};
    Agendamento worker(context);
    const RunOutcome outcome = worker.Execute(minute);
    if (outcome.rewritten) last_refusal_.clear();
    // One line per reason, not one per minute.
    if (!outcome.rewrite_refusal.empty() && outcome.rewrite_refusal != last_refusal_) {
      last_refusal_ = outcome.rewrite_refusal;
      Log("URLs de callback chamadas sem reescrita: " + last_refusal_);
    }
  } catch (const std::exception& error) {
    Log("a execução de " + clocks::FormatDateTime(minute) + " falhou: " + error.what());
  }
}

void Scheduler::Log(std::string_view message) const {
  const std::string line = kPrefix + std::string(message);
  try {
    context_.log.Write(line);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "agendamento: %s (application log: %s)\n", line.c_str(), error.what());
  }
}

std::unique_ptr<Scheduler> StartAgendamentos(db::ConnectionManager& connections) {
  SchedulerSettings settings = SchedulerSettings::FromEnvironment();
  if (!settings.enabled) return nullptr;
  return std::make_unique<Scheduler>(SchedulerContext{
      .connections = data::ConnectionFactory(ops::ModuleSetupFile(), connections),
      .base_url = ops::BaseURL(ops::ModuleSetupFile()),
      .clock = clocks::RealClock(),
      .waiter = std::make_unique<SystemWaiter>(),
      .log = ops::ApplicationLog(ops::IOUtils::GetApplicationLogDirectory(false), clocks::RealClock()),
      .settings = std::move(settings),
  });
}

}  // namespace scheduling
