// The schedule resource: list, read, create, update and delete of schedules with their times, each request on a
// service of its own; and a run of a schedule now, through the scheduler.
#pragma once

#include "api/agendamentos/run_now.h"
#include "data/connection_factory.h"
#include "platform/clock/clock.h"
#include "platform/web/app.h"

namespace api {

class AgendamentoController {
 public:
  // Registers "/agendamentos", "/agendamentos/:id", "/agendamentos/:id/proximos" and "/agendamentos/:id/executar";
  // the services take their connections from `factory`, the next runs count from the moment `clock` (which outlives
  // `app`) tells, runs asked now go to `run_now` (empty: this host runs no scheduler).
  static void Registry(web::App& app, const data::ConnectionFactory& factory, RunNow run_now = {},
                       const clocks::Clock& clock = clocks::RealClock());
};

}  // namespace api
