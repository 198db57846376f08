// The schedule resource: list, read, create, update and delete of schedules with their times, each request on a
// service of its own.
#pragma once

#include "data/connection_factory.h"
#include "platform/web/app.h"

namespace api {

class AgendamentoController {
 public:
  // Registers "/agendamentos" and "/agendamentos/:id"; the services take their connections from `factory`.
  static void Registry(web::App& app, const data::ConnectionFactory& factory);
};

}  // namespace api
