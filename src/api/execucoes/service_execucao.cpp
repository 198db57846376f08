/*
 * Reads executions as a list, as the list of one schedule, or singly by key, through one
 * ListQuery. The static functions take over the service, set up its queries and return rows that
 * own it, so the queries live until the answer is written. Order matters: a schedule's condition
 * is set before Prepare, and its value is bound after, once the text of the count is final.
 */
#include "api/execucoes/service_execucao.h"

#include "api/execucoes/execucao_statements.h"
#include "platform/db/value.h"
#include "platform/text/text.h"

namespace api {
namespace {

constexpr char kSchedule[] = "id_age_exe_rota";
// Within one schedule the slot is unique, and leading with the schedule lets an index on both give the order.
constexpr char kNewestOfSchedule[] = "exe.id_age_exe desc, exe.horario_exe desc";
// Different schedules may share a slot, so the key settles the tie.
constexpr char kNewest[] = "exe.horario_exe desc, exe.id_exe desc";

void FinishOrder(db::Query& query, const char* newest) {
  db::Macro& sort = query.MacroByName("sort");
  const std::string terms = sort.GetValue();
  // Without terms the result is "order by exe.horario_exe desc, ..."; otherwise the terms already
  // open with "order by" and `newest` is added after a comma.
  sort.SetValue(text::IsBlank(terms) ? std::string("order by ") + newest : terms + ", " + newest);
}

}  // namespace

ServiceExecucao::ServiceExecucao(Key key, const data::ConnectionFactory& factory) : ServiceBase(key, factory) {
  AddComponent(list_query_);
  framework::ApplyDefinition(api::QryExecucao(), list_query_.QryCadastro());
  // Only the initial count: ChooseCount may replace it with the totals.
  framework::ApplyDefinition(api::QryExecucoesCount(), list_query_.QryRecordCount());
  framework::ApplyDefinition(api::QryExecucoes(), list_query_.QryPesquisa());
}

framework::Rows ServiceExecucao::List(std::unique_ptr<ServiceExecucao> service,
                                      const std::map<std::string, std::string>& params) {
  // The empty condition lets an unfiltered list take its count from the totals of all schedules.
  service->Prepare(params, "", kNewest);
  return Stream(std::move(service));
}

framework::Rows ServiceExecucao::ListOfSchedule(std::unique_ptr<ServiceExecucao> service, std::int64_t id_age,
                                                const std::map<std::string, std::string>& params) {
  db::Query& search = service->list_query_.QryPesquisa();
  db::Query& count = service->list_query_.QryRecordCount();
  // The schedule's condition opens the filters; the request's conditions follow it with "and".
  const std::string condition = std::string("where exe.id_age_exe = :") + kSchedule;
  for (db::Query* query : {&search, &count})
    query->MacroByName("filters").SetValue(condition);
  // The condition for the totals uses the same parameter name, so the binding below works
  // whichever count was chosen.
  service->Prepare(params, std::string("where tot.id_age_tot = :") + kSchedule, kNewestOfSchedule);
  // Bound after Prepare, because ChooseCount may have given the count a new text.
  for (db::Query* query : {&search, &count})
    query->ParamByName(kSchedule).SetValue(db::Value::LargeInt(id_age));
  return Stream(std::move(service));
}

framework::Rows ServiceExecucao::Read(std::unique_ptr<ServiceExecucao> service, const std::string& codigo) {
  // `record` lies inside the service. Moving the pointer leaves the service where it is, so the
  // reference stays valid.
  db::Query& record = service->list_query_.GetById(codigo, true, {});
  return framework::Rows(std::move(service), record);
}

framework::Rows ServiceExecucao::Stream(std::unique_ptr<ServiceExecucao> service) {
  framework::ListQuery& list = service->list_query_;
  return list.Stream(std::move(service));
}

void ServiceExecucao::Prepare(const std::map<std::string, std::string>& params, const std::string& schedule,
                              const char* newest) {
  // Must be taken before ListAll adds the request's conditions; taken later, it would equal the
  // filtered text and every list would be counted by the totals.
  const std::string unfiltered = list_query_.QryRecordCount().ProcessedSql();
  list_query_.ListAll(params, false);
  ChooseCount(list_query_.QryRecordCount(), unfiltered, schedule);
  // Comes after ListAll so that the request's ordering is there to be extended.
  FinishOrder(list_query_.QryPesquisa(), newest);
}

}  // namespace api
