// The schedule resource: list, read, create, update and delete of schedules with their times, each request on a
// service of its own; and a run of a schedule now, through the scheduler.
#pragma once

#include "api/agendamentos/run_now.h"
#include "data/connection_factory.h"
#include "platform/web/app.h"

namespace api {

class AgendamentoController {
 public:
  // Registers "/agendamentos", "/agendamentos/:id" and "/agendamentos/:id/executar"; the services take their
  // connections from `factory`, runs asked now go to `run_now` (empty: this host runs no scheduler).
  static void Registry(web::App& app, const data::ConnectionFactory& factory, RunNow run_now = {});
};

}  // namespace api
