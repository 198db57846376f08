/*
 * Reads and writes a schedule and its times of day as master and detail. A write is checked twice:
 * Append and Update refuse a body with too many times before the base class sees it, and
 * ValidateRequiredFields then checks the loaded rows. ActiveWeek turns the rows last read into a
 * weekday mask and a list of minutes. The register query and qry_horarios_ are shared by all of
 * this, and both loops over the times move the cursor of qry_horarios_.
 */
#include "api/agendamentos/service_agendamento.h"

#include <array>
#include <string>
#include <string_view>

#include "api/agendamentos/agendamento_statements.h"
#include "platform/http/url.h"
#include "platform/json/data_set_json.h"
#include "platform/text/text.h"

namespace api {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kHorarios = "horarios";
constexpr const char* kHora = "hora_ora";
constexpr const char* kCallback = "callback_age";
constexpr const char* kVerbo = "verbo_http_age";
// The weekday flag columns, from Sunday, as std::tm counts weekdays.
constexpr std::array<const char*, 7> kWeekdays{"DOMINGO_AGE", "SEGUNDA_AGE", "TERCA_AGE", "QUARTA_AGE",
                                               "QUINTA_AGE",  "SEXTA_AGE",   "SABADO_AGE"};
// The verb codes: 0 GET, 1 POST, 2 PUT, 3 DELETE, 4 PATCH.
constexpr int kMaxVerbo = 4;

std::string TooManyTimes() {
  return "O campo " + std::string(kHorarios) + " aceita no máximo " + std::to_string(ServiceAgendamento::kMaxHorarios) +
         " horários.";
}

// The times a body brings, checked before any of them is loaded: a body may be far larger than a schedule.
response::Response CheckTimesInBody(const Json& object) {
  response::Response result;
  const Json* horarios = object.is_object() ? json::FindMember(object, kHorarios) : nullptr;
  // 1440 elements pass and 1441 are refused. A body that is not an object, or whose member is
  // absent or not an array, passes here and goes on to the base class.
  if (horarios != nullptr && horarios->is_array() && horarios->size() > ServiceAgendamento::kMaxHorarios) {
    result.Error(TooManyTimes(), kHorarios);
  }
  return result;
}

}  // namespace

ServiceAgendamento::ServiceAgendamento(Key key, const data::ConnectionFactory& factory)
    : ServiceBaseCadastro(key, factory) {
  AddComponent(qry_horarios_);
  AddComponent(fd_schema_adapter_);
  // The api:: prefix is needed: inside the class the bare name finds the inherited query, not the
  // definition of the same name.
  framework::ApplyDefinition(api::QryCadastro(), QryCadastro());
  framework::ApplyDefinition(api::QryRecordCount(), QryRecordCount());
  framework::ApplyDefinition(api::QryPesquisa(), QryPesquisa());
  framework::ApplyDefinition(api::QryHorarios(), qry_horarios_);
  // The linked columns come from the definition, which must therefore have a master: the
  // dereference is not checked.
  const framework::MasterDetailLink& link = *api::QryHorarios().master;
  qry_horarios_.SetMaster(&QryCadastro(), {link.master_field}, {link.detail_field});
}

response::Response ServiceAgendamento::Append(const Json& object, const Callback& callback) {
  response::Response result = CheckTimesInBody(object);
  return result.IsValid() ? ServiceBaseCadastro::Append(object, callback) : result;
}

response::Response ServiceAgendamento::Update(const Json& object) {
  response::Response result = CheckTimesInBody(object);
  return result.IsValid() ? ServiceBaseCadastro::Update(object) : result;
}

response::Response ServiceAgendamento::ValidateRequiredFields(db::Query& query) {
  response::Response result = ServiceBaseCadastro::ValidateRequiredFields(query);
  // Compared by address: a query other than the register gets the base checks alone, so the times
  // are not checked again for it.
  if (&query != &QryCadastro()) return result;
  // The row as it will be written; the scheduler checks again what others write.
  const db::Field& callback = query.FieldByName(kCallback);
  // A missing callback is an error, while a missing verb passes below. Null is tested first, so
  // the text is read from a filled field only.
  if (callback.IsNull() || !http::IsAbsoluteHttpUrl(callback.AsString())) {
    result.Error("O campo " + std::string(kCallback) +
                     " deve ser uma URL absoluta http:// ou https://, sem espaços nem caracteres de controle.",
                 kCallback);
  }
  const db::Field& verbo = query.FieldByName(kVerbo);
  if (!verbo.IsNull() && (verbo.AsInteger() < 0 || verbo.AsInteger() > kMaxVerbo)) {
    result.Error("O campo " + std::string(kVerbo) +
                     " deve ser um número de 0 a 4 (0 GET, 1 POST, 2 PUT, 3 DELETE, "
                     "4 PATCH).",
                 kVerbo);
  }
  // Counts the rows loaded into the detail, where CheckTimesInBody counted the elements of the
  // body.
  if (qry_horarios_.RecordCount() > kMaxHorarios) result.Error(TooManyTimes(), kHorarios);
  // Looked up once: the field reads whichever row the cursor is on.
  const db::Field& hora = qry_horarios_.FieldByName(kHora);
  for (qry_horarios_.First(); !qry_horarios_.Eof(); qry_horarios_.Next()) {
    if (!hora.IsNull()) continue;
    // The first row without a time ends the loop, so many such rows still give one error.
    result.Error("Cada elemento de " + std::string(kHorarios) + " deve ter o campo " + kHora + ".", kHorarios);
    break;
  }
  return result;
}

// Only the status decides between a value and nothing: an active schedule with no weekday set, or
// no usable time, still returns a week.
std::optional<clocks::WeeklyTimes> ServiceAgendamento::ActiveWeek() {
  db::Query& cadastro = QryCadastro();
  const db::Field& status = cadastro.FieldByName("STATUS_AGE");
  if (status.IsNull() || status.AsInteger() != 1) return std::nullopt;
  clocks::WeeklyTimes week;
  for (unsigned day = 0; day < kWeekdays.size(); ++day) {
    const db::Field& flag = cadastro.FieldByName(kWeekdays[day]);
    // Sunday is bit 0 and Saturday bit 6, so Monday and Wednesday set 2 + 8 = 10. A null flag
    // counts as not set.
    if (!flag.IsNull() && flag.AsBoolean()) week.days |= 1u << day;
  }
  const db::Field& hora = qry_horarios_.FieldByName(kHora);
  for (qry_horarios_.First(); !qry_horarios_.Eof(); qry_horarios_.Next()) {
    if (hora.IsNull()) continue;
    const db::Time time = hora.AsTime();
    // Only whole minutes run.
    if (time.second != 0 || time.fraction != 0) continue;
    // 08:30 becomes 510 minutes after midnight, while 08:30:15 was skipped above, not rounded.
    // Times keep the order of the rows, duplicates included.
    week.times.push_back(std::chrono::hours(time.hour) + std::chrono::minutes(time.minute));
  }
  return week;
}

}  // namespace api
