// The registration service of schedules: the register, list and count queries of the schedule definitions, the
// times of a schedule as the register's detail, and one schema adapter that writes both together.
#pragma once

#include "framework/service_base_cadastro.h"
#include "platform/db/query.h"
#include "platform/db/schema_adapter.h"

namespace api {

class ServiceAgendamento : public framework::ServiceBaseCadastro {
 public:
  ServiceAgendamento(Key key, const data::ConnectionFactory& factory);

 private:
  db::Query qry_horarios_;
  db::SchemaAdapter fd_schema_adapter_;
};

}  // namespace api
