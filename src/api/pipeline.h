// What start-up puts together and unloading takes apart: the route tree with its middlewares and the access log.
#pragma once

#include <optional>
#include <string>

#include "api/agendamentos/run_now.h"
#include "data/connection_factory.h"
#include "ops/ops_settings.h"
#include "ops/quorvane.h"
#include "platform/db/connection_manager.h"
#include "platform/metrics/metrics.h"
#include "platform/settings/parsed.h"
#include "platform/settings/reader.h"
#include "platform/web/app.h"
#include "platform/web/request_logger.h"

namespace api {

struct Pipeline {
  web::App app;
  web::RequestLogger logger;
};

// What the start-up routine takes from the deployment, read when the module loads. A value that could not be read
// stops the routine at the step that uses it, with the reading's message.
struct RouteSettings {
  ops::OpsSettings ops;
  settings::Parsed<std::optional<std::string>> token_key;  // see jwt::ReadTokenKey; none stops the routine
  data::DataSettings data;

  static RouteSettings Read(const settings::Reader& reader);
};

// The start-up routine: configures the pipeline step by step from `configured`, its routes working with the module's
// connections and status and the scheduler's runs asked now (`run_now`, empty without a scheduler). With
// QUORVANE_METRICS_TOKEN the requests feed `metrics` and the metrics route serves it. It starts nothing and leaves the
// app not listening: the module starts its background work and then listens. An exception leaves the steps after it
// undone. The services outlive the pipeline's requests.
void Routes(Pipeline& pipeline, db::ConnectionManager& connections, const ops::Quorvane& status,
            metrics::Registry& metrics, RunNow run_now, const RouteSettings& configured);

// Starts the access log's writer thread on the module's log folder; the pipeline's destruction stops it.
void StartRequestLog(Pipeline& pipeline);

}  // namespace api
