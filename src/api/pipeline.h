// What start-up puts together and unloading takes apart: the route tree with its middlewares and the access log.
#pragma once

#include "api/agendamentos/run_now.h"
#include "ops/files_garbage_collector.h"
#include "ops/quorvane.h"
#include "platform/db/connection_manager.h"
#include "platform/metrics/metrics.h"
#include "platform/web/app.h"
#include "platform/web/request_logger.h"

namespace api {

struct Pipeline {
  web::App app;
  web::RequestLogger logger;
};

// The start-up routine: configures the pipeline step by step, its routes working with the module's connections and
// status and the scheduler's runs asked now (`run_now`, empty without a scheduler), and starts the housekeeping. With
// QUORVANE_METRICS_TOKEN the requests feed `metrics` and the metrics route serves it. An exception leaves the steps
// after it undone. The services outlive the pipeline's requests.
void Routes(Pipeline& pipeline, db::ConnectionManager& connections, const ops::Quorvane& status,
            ops::FilesGarbageCollector& housekeeping, metrics::Registry& metrics, RunNow run_now);

}  // namespace api
