#include "api/agendamentos/service_agendamento.h"

#include "api/agendamentos/agendamento_statements.h"

namespace api {

ServiceAgendamento::ServiceAgendamento(Key key, const data::ConnectionFactory& factory)
    : ServiceBaseCadastro(key, factory) {
  AddComponent(qry_horarios_);
  AddComponent(fd_schema_adapter_);
  framework::ApplyDefinition(api::QryCadastro(), QryCadastro());
  framework::ApplyDefinition(api::QryRecordCount(), QryRecordCount());
  framework::ApplyDefinition(api::QryPesquisa(), QryPesquisa());
  framework::ApplyDefinition(api::QryHorarios(), qry_horarios_);
  const framework::MasterDetailLink& link = *api::QryHorarios().master;
  qry_horarios_.SetMaster(&QryCadastro(), {link.master_field}, {link.detail_field});
}

}  // namespace api
