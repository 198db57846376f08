#include "api/execucoes/service_execucao.h"

#include "api/execucoes/execucao_statements.h"
#include "platform/db/value.h"
#include "platform/text/text.h"

namespace api {
namespace {

constexpr char kSchedule[] = "id_age_exe_rota";
// Within one schedule the slot is unique, and leading with the schedule lets an index on both give the order.
constexpr char kNewestOfSchedule[] = "exe.id_age_exe desc, exe.horario_exe desc";
constexpr char kNewest[] = "exe.horario_exe desc, exe.id_exe desc";

void FinishOrder(db::Query& query, const char* newest) {
  db::Macro& sort = query.MacroByName("sort");
  const std::string terms = sort.GetValue();
  sort.SetValue(text::IsBlank(terms) ? std::string("order by ") + newest : terms + ", " + newest);
}

}  // namespace

ServiceExecucao::ServiceExecucao(Key key, const data::ConnectionFactory& factory) : ServiceBaseCadastro(key, factory) {
  framework::ApplyDefinition(api::QryExecucao(), QryCadastro());
  framework::ApplyDefinition(api::QryExecucoesCount(), QryRecordCount());
  framework::ApplyDefinition(api::QryExecucoes(), QryPesquisa());
}

db::Query& ServiceExecucao::ListAll(const std::map<std::string, std::string>& params, bool open_data_set) {
  List(params, "", kNewest);
  if (open_data_set) QryPesquisa().Open();
  return QryPesquisa();
}

db::Query& ServiceExecucao::ListOfSchedule(std::int64_t id_age, const std::map<std::string, std::string>& params) {
  // The schedule's condition opens the filters; the request's conditions follow it with "and".
  const std::string condition = std::string("where exe.id_age_exe = :") + kSchedule;
  for (db::Query* query : {&QryPesquisa(), &QryRecordCount()})
    query->MacroByName("filters").SetValue(condition);
  List(params, std::string("where tot.id_age_tot = :") + kSchedule, kNewestOfSchedule);
  for (db::Query* query : {&QryPesquisa(), &QryRecordCount()})
    query->ParamByName(kSchedule).SetValue(db::Value::LargeInt(id_age));
  return QryPesquisa();
}

void ServiceExecucao::List(const std::map<std::string, std::string>& params, const std::string& schedule,
                           const char* newest) {
  const std::string unfiltered = QryRecordCount().ProcessedSql();
  ServiceBaseCadastro::ListAll(params, false);
  ChooseCount(QryRecordCount(), unfiltered, schedule);
  FinishOrder(QryPesquisa(), newest);
}

}  // namespace api
