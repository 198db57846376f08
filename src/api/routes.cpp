#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/agendamentos/agendamento_controller.h"
#include "api/execucoes/execucao_controller.h"
#include "api/openapi.h"
#include "api/pipeline.h"
#include "data/connection_factory.h"
#include "ops/application_log.h"
#include "ops/base_url.h"
#include "ops/console_controller.h"
#include "ops/generic_controllers.h"
#include "ops/io_utils.h"
#include "ops/metrics_controller.h"
#include "platform/json/name_case.h"
#include "platform/jwt/token_key.h"
#include "platform/web/cors.h"
#include "platform/web/jwt_middleware.h"
#include "platform/web/middlewares.h"
#include "platform/web/origin_policy.h"

namespace api {
namespace {

// Without the key no token can be verified; start-up stops here so the service is reported not ready instead of
// serving its routes to anyone.
std::string TokenKey(const settings::Parsed<std::optional<std::string>>& setting) {
  std::optional<std::string> key = setting.Get();
  if (!key) {
    throw std::runtime_error(
        "QUORVANE_TOKEN_KEY (or QUORVANE_TOKEN_KEY_FILE) is not set: requests cannot be authenticated");
  }
  return std::move(*key);
}

// Unexpected errors are answered with a fixed text; the real one is kept here for whoever runs the service.
void LogUnexpectedError(std::string_view text) {
  ops::ApplicationLog::DoLog("Erro interno do servidor: " + std::string(text));
}

}  // namespace

RouteSettings RouteSettings::Read(const settings::Reader& reader) {
  return {
      .ops = ops::OpsSettings::Read(reader),
      .token_key = settings::Parsed<std::optional<std::string>>::Of([&] { return jwt::ReadTokenKey(reader); }),
      .data = data::DataSettings::Read(reader),
  };
}

void Routes(Pipeline& pipeline, db::ConnectionManager& connections, const ops::Quorvane& status,
            metrics::Registry& metrics, RunNow run_now, const RouteSettings& configured) {
  auto& app = pipeline.app;
  const ops::BaseURL base_url;
  std::optional<std::string> metrics_token = configured.ops.metrics_token.Get();
  // The scraper brings a secret of its own, not a user token; the API's document is public like the health route,
  // and so are the console's files, which hold no data.
  const std::string console_path = "/quorvane/console";
  std::vector<std::string> skip_routes = ops::ConsoleController::SkipRoutes(console_path);
  skip_routes.insert(skip_routes.end(), {"/quorvane/api/ping", "/quorvane/api/openapi.json"});
  if (metrics_token) skip_routes.push_back("/quorvane/api/metrics");
  json::SetNameCase(json::NameCase::kLower);
  app.SetPrefix("/quorvane/api");
  app.SetErrorLog(LogUnexpectedError);
  app.Use(web::Jhonson("UTF-8"));
  app.Use(web::OctetStream());
  app.Use(web::HandleException());
  app.Use(pipeline.logger.Callback());
  const auto origins = DeploymentOriginPolicy(base_url, configured.ops.cors_origins.Get());
  app.Use(web::Cors(origins));
  app.Use(web::Jwt({.auth_url = base_url.Auth(true, false),
                    .skip_routes = std::move(skip_routes),
                    .key = TokenKey(configured.token_key),
                    .origins = origins}));
  app.Use(web::ReadOnlyUser(configured.ops.anonymous_user.Get(), "Acesso anônimo não pode alterar agendamentos"));
  const data::ConnectionFactory factory(ops::ModuleSetupFile(), connections, configured.data.credentials,
                                        configured.data.max_page_rows.Get());
  AgendamentoController::Registry(app, factory, std::move(run_now));
  ExecucaoController::Registry(app, factory);
  ops::GenericLogController::Registry(app, "log");
  ops::GenericPingController::Registry(app, "ping", status);
  ServeOpenApi(app, "openapi.json");
  ops::ConsoleController::Registry(app, console_path, ops::ConsoleController::ModuleFolder());
  if (metrics_token) {
    ops::MetricsController::Registry(app, "metrics", metrics, connections, std::move(*metrics_token));
    app.Measure(metrics);
  }
}

void StartRequestLog(Pipeline& pipeline) {
  pipeline.logger.RegisterProvider(std::make_unique<web::LogFileProvider>(
      ops::IOUtils::GetApplicationLogDirectory(true),
      std::filesystem::path(ops::IOUtils::GetApplicationName()).stem().string()));
}

}  // namespace api
