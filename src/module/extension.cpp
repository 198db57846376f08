// The module's three entry points and its lifecycle: load runs the initializations and the start-up routine,
// every request goes through the pipeline, unload stops every thread before the host may unload the file.
#include "platform/extension/extension.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "api/pipeline.h"
#include "data/driver_link_configuration.h"
#include "data/execution_store.h"
#include "module/bridge.h"
#include "ops/application_log.h"
#include "ops/files_garbage_collector.h"
#include "ops/io_utils.h"
#include "ops/quorvane.h"
#include "platform/db/connection_manager.h"
#include "platform/db/engine.h"
#include "platform/metrics/metrics.h"
#include "platform/settings/reader.h"
#include "scheduling/history_retention.h"
#include "scheduling/scheduler.h"
#include "scheduling/scheduler_settings.h"

namespace {

constexpr char kNotListening[] = "O serviço não concluiu a inicialização";

// The Firebird client keeps threads of its own (the embedded engine's) past the last attachment, and shutting it
// down would end it for the whole process. So it stays loaded when the module is unloaded: no thread loses its
// code, and the next load of the module finds the client ready.
void PinFirebirdClient() {
  const auto client = data::DriverLinkConfiguration(ops::IOUtils::GetApplicationPath()).LoadedClient();
  if (!client.empty()) dlopen(client.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Every deployment setting of the module, read from the process's environment once, when the module loads; each
// part goes to the service that uses it, which meets a value that could not be read where it reads it today.
struct Settings {
  api::RouteSettings routes;
  scheduling::SchedulingSettings scheduling;

  static Settings Read(const settings::Reader& reader) {
    return {api::RouteSettings::Read(reader), scheduling::SchedulingSettings::Read(reader)};
  }
};

// Owns every service of the module and starts its background work in one order: the connections' clean-up thread
// (with the connections), the scheduler (its minute thread, the dispatcher's transfer thread and the run-log writer),
// the history retention, then, once the routes are registered, the access log's writer and the housekeeping; the app
// listens last. The members are declared in that order, so they stop in reverse: each thread is woken and joined
// before what it works with goes. The database clients leave the stop signals to the host from before the first
// attachment until after the last one is closed.
class Extension {
 public:
  Extension()
      : settings_(Settings::Read(settings::Reader::Process())),
        reason_(UseLayout(settings_)),
        status_(ops::Quorvane::ForModule()),
        housekeeping_(ops::FilesGarbageCollector::ForModule()) {
    PinFirebirdClient();
    if (!reason_.empty()) {
      ReportNotReady();
      return;
    }
    StartScheduler();
    StartHistoryRetention();
    try {
      api::Routes(pipeline_, connections_, status_, metrics_, RunNowSeam(), settings_.routes);
      api::StartRequestLog(pipeline_);
      housekeeping_.Start();
      pipeline_.app.Listen();
    } catch (const std::exception& error) {
      reason_ = *error.what() ? error.what() : "Falha sem mensagem na inicialização";
    } catch (...) {
      reason_ = "Falha desconhecida na inicialização";
    }
    if (reason_.empty() && !pipeline_.app.Listening()) reason_ = kNotListening;
    if (!reason_.empty()) ReportNotReady();
  }

  const char* NotReadyReason() const { return reason_.empty() ? nullptr : reason_.c_str(); }

  bool Serve(const qv_request& request, const qv_response_writer& writer) const {
    if (!reason_.empty()) {
      module::WriteError(writer, 503, reason_);
      return true;
    }
    return module::Serve(pipeline_.app, request, writer);
  }

 private:
  // The module's folders, given before any service asks for one; the reason the module is not ready when they cannot
  // be read, else empty.
  static std::string UseLayout(const Settings& settings) {
    try {
      ops::IOUtils::UseLayoutOverrides(settings.routes.ops.layout.Get());
      return {};
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  // The scheduler runs whatever becomes of the start-up routine; a scheduler that cannot start leaves the service
  // serving requests, with the reason on stderr and in the application log.
  void StartScheduler() {
    try {
      scheduler_ = scheduling::StartAgendamentos(connections_, metrics_.Scheduler(), settings_.scheduling,
                                                 settings_.routes.data.credentials);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "agendamento: scheduler not started: %s\n", error.what());
      ops::ApplicationLog::DoLogOrStderr(std::string("Agendador não iniciado: ") + error.what());
    }
  }

  // The history is kept within its retention whether this host schedules or only serves the API.
  void StartHistoryRetention() {
    try {
      retention_ = scheduling::StartHistoryRetention(connections_, settings_.scheduling.history_retention_days,
                                                     settings_.routes.data.credentials);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "agendamento: history retention not started: %s\n", error.what());
    }
  }

  // The schedule resource's way to the scheduler, which is destroyed only after the host has stopped serving.
  api::RunNow RunNowSeam() const {
    if (!scheduler_) return {};
    return [scheduler = scheduler_.get()](std::int64_t id, const std::string& usuario) {
      const data::ManualRun run = scheduler->RunNow(id, usuario);
      switch (run.outcome) {
        case data::ManualRun::Outcome::kStarted:
          return api::RunNowResult{.outcome = api::RunNowResult::Outcome::kStarted, .execution = run.execution};
        case data::ManualRun::Outcome::kInFlight:
          return api::RunNowResult{.outcome = api::RunNowResult::Outcome::kInFlight};
        case data::ManualRun::Outcome::kOverRate:
          return api::RunNowResult{.outcome = api::RunNowResult::Outcome::kOverRate, .retry_after = run.retry_after};
        case data::ManualRun::Outcome::kNotFound:
          break;
      }
      return api::RunNowResult{.outcome = api::RunNowResult::Outcome::kNotFound};
    };
  }

  void ReportNotReady() const {
    std::fprintf(stderr, "agendamento: not ready: %s\n", reason_.c_str());
    ops::ApplicationLog::DoLogOrStderr("Serviço não iniciado: " + reason_);
  }

  const Settings settings_;    // first: everything below is made from it
  std::string reason_;         // second: the folders are given before the services below ask for them
  metrics::Registry metrics_;  // everything below feeds it
  const db::ClientSignalGuard client_signals_;
  db::ConnectionManager connections_;
  const ops::Quorvane status_;  // its start is the load time
  std::unique_ptr<scheduling::Scheduler> scheduler_;
  std::unique_ptr<scheduling::HistoryRetention> retention_;
  api::Pipeline pipeline_;
  ops::FilesGarbageCollector housekeeping_;
};

// Created by GetExtensionVersion and destroyed by TerminateExtension; the host calls HttpExtensionProc only in
// between, so requests read it without a lock.
std::unique_ptr<Extension> extension;

}  // namespace

extern "C" {

int GetExtensionVersion(qv_extension_info* info) {
  if (info == nullptr || extension != nullptr) return 0;
  try {
    extension = std::make_unique<Extension>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "agendamento: load failed: %s\n", error.what());
    return 0;
  }
  info->abi_version = QV_EXTENSION_ABI_VERSION;
  std::snprintf(info->description, sizeof info->description, "%s", "agendamento");
  info->not_ready_reason = extension->NotReadyReason();
  return 1;
}

int HttpExtensionProc(const qv_request* request, const qv_response_writer* writer) {
  if (request == nullptr || writer == nullptr) return 0;
  if (extension == nullptr) {
    module::WriteError(*writer, 503, "Módulo não carregado");
    return 1;
  }
  // A failure tells the host that the answer was cut short.
  return extension->Serve(*request, *writer) ? 1 : 0;
}

int TerminateExtension(uint32_t) {
  extension.reset();
  return 1;
}

}  // extern "C"
