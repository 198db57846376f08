// The history of the scheduler: the executions of every schedule, of one schedule, and one execution.
#pragma once

#include "data/connection_factory.h"
#include "platform/web/app.h"

namespace api {

class ExecucaoController {
 public:
  // Registers "/execucoes", "/execucoes/:id" and "/agendamentos/:id/execucoes"; the services take their connections
  // from `factory`.
  static void Registry(web::App& app, const data::ConnectionFactory& factory);
};

}  // namespace api
