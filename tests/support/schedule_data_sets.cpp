/*
 * Wires a schedule query and its times query as master and detail, and opens them for one id or
 * empty. The constructor sets what stays the same: names, the link from ID_AGE to ID_AGE_ORA and
 * the shared adapter. Both public open calls go through Open, which rebuilds the SQL with their
 * conditions.
 */
#include "support/schedule_data_sets.h"

#include "api/agendamentos/agendamento_statements.h"

namespace support {

ScheduleDataSets::ScheduleDataSets(db::Connection& connection)
    : cadastro(&connection), horarios(&connection), pesquisa(&connection) {
  cadastro.SetName("qryCadastro");
  horarios.SetName("qryHorarios");
  pesquisa.SetName("qryPesquisa");
  // The list query gets its full text here and is left for the test to open.
  pesquisa.Sql().SetText(framework::StatementText(api::QryPesquisa()) + "\n order by age.id_age");
  horarios.SetMaster(&cadastro, {"ID_AGE"}, {"ID_AGE_ORA"});
  adapter.Add(cadastro);
  adapter.Add(horarios);
}

void ScheduleDataSets::OpenById(std::int64_t id) {
  Open("where age.id_age = :id", "where ora.id_age_ora = :id", id);
}

void ScheduleDataSets::OpenEmpty() {
  // These conditions name no :id, so the 0 is only a filler; Open sets the parameter only where
  // FindParam finds it.
  Open("where age.id_age is null", "where ora.id_ora is null", 0);
}

void ScheduleDataSets::Open(const std::string& master_condition, const std::string& detail_condition, std::int64_t id) {
  cadastro.Sql().SetText(framework::StatementText(api::QryCadastro()) + "\n" + master_condition);
  horarios.Sql().SetText(framework::StatementText(api::QryHorarios()) + "\n" + detail_condition +
                         "\n order by ora.id_age_ora, ora.hora_ora");
  for (db::Query* query : {&cadastro, &horarios}) {
    if (db::Param* param = query->FindParam("id")) param->SetValue(db::Value::LargeInt(id));
  }
  // The field settings below go between Prepare and Open, so they are in place before rows are
  // read.
  cadastro.Prepare();
  horarios.Prepare();
  for (const char* name : {"ID_AGE", "URL_VALIDA_AGE"})
    cadastro.FieldByName(name).SetReadOnly(true);
  cadastro.FieldByName("ID_AGE").SetFlag(db::ProviderFlag::kInKey, true);
  horarios.FieldByName("ID_ORA").SetReadOnly(true);
  horarios.FieldByName("ID_ORA").SetFlag(db::ProviderFlag::kInKey, true);
  horarios.FieldByName("ID_AGE_ORA").SetVisible(false);
  cadastro.Open();
  horarios.Open();
}

}  // namespace support
