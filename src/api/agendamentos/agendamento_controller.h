// The schedule resource: list, read, create, update and delete of schedules with their times, each request on a
// service of its own.
#pragma once

#include "data/connection_factory.h"
#include "platform/clock/clock.h"
#include "platform/web/app.h"

namespace api {

class AgendamentoController {
 public:
  // Registers "/agendamentos", "/agendamentos/:id" and "/agendamentos/:id/proximos"; the services take their
  // connections from `factory`, the next runs count from the moment `clock` (which outlives `app`) tells.
  static void Registry(web::App& app, const data::ConnectionFactory& factory,
                       const clocks::Clock& clock = clocks::RealClock());
};

}  // namespace api
