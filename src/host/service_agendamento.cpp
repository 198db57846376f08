/*
 * Builds the service by filling its four queries from the shared scheduling definitions, then ties
 * qry_horarios_ to QryCadastro() as detail to master.
 */
#include "host/service_agendamento.h"

#include "scheduling/schedule_datasets.h"

namespace host {

ServiceAgendamento::ServiceAgendamento(Key key, const data::ConnectionFactory& factory)
    : ServiceBaseCadastro(key, factory) {
  AddComponent(qry_horarios_);
  AddComponent(fd_schema_adapter_);
  scheduling::ApplyDefinition(scheduling::QryCadastro(), QryCadastro());
  scheduling::ApplyDefinition(scheduling::QryRecordCount(), QryRecordCount());
  scheduling::ApplyDefinition(scheduling::QryPesquisa(), QryPesquisa());
  scheduling::ApplyDefinition(scheduling::QryHorarios(), qry_horarios_);
  // This definition must carry a master link, because it is dereferenced without a check; the link
  // pairs one master field with one detail field.
  const scheduling::MasterDetailLink& link = *scheduling::QryHorarios().master;
  qry_horarios_.SetMaster(&QryCadastro(), {link.master_field}, {link.detail_field});
}

}  // namespace host
