// What start-up puts together and unloading takes apart: the route tree with its middlewares and the access log.
#pragma once

#include "platform/web/app.h"
#include "platform/web/request_logger.h"

namespace api {

struct Pipeline {
  web::App app;
  web::RequestLogger logger;
};

// The start-up routine: configures the pipeline step by step. An exception leaves the steps after it undone.
void Routes(Pipeline& pipeline);

}  // namespace api
