/*
 * Sets up the web application in one pass: JSON name case and path prefix, then the middleware
 * chain, the controllers, the file clean-up and the log output. Listening comes last, once the
 * rest is in place.
 */
#include <filesystem>

#include "host/agendamento_controller.h"
#include "host/pipeline.h"
#include "ops/files_garbage_collector.h"
#include "ops/generic_controllers.h"
#include "ops/io_utils.h"
#include "platform/json/name_case.h"
#include "platform/web/middlewares.h"
#include "scheduling/base_url.h"

namespace host {

void Routes(Pipeline& pipeline) {
  auto& app = pipeline.app;
  json::SetNameCase(json::NameCase::kLower);
  app.SetPrefix("/quorvane/api");
  app.Use(web::Jhonson("UTF-8"));
  app.Use(web::OctetStream());
  // Added after the two body middlewares, so an error they throw passes this handler by and is
  // answered in module::Serve.
  app.Use(web::HandleException());
  app.Use(pipeline.logger.Callback());
  AgendamentoController::Registry(app, data::ConnectionFactory(scheduling::ModuleSetupFile()));
  ops::GenericLogController::Registry(app, "log");
  ops::GenericPingController::Registry(app, "ping");
  ops::FilesGarbageCollector::GetInstance().Start();
  // stem() drops the folder and the last extension: "/opt/agenda.so" would give "agenda".
  pipeline.logger.RegisterProvider(std::make_unique<web::LogFileProvider>(
      ops::IOUtils::GetApplicationLogDirectory(true),
      std::filesystem::path(ops::IOUtils::GetApplicationName()).stem().string()));
  app.Listen();
}

}  // namespace host
