/*
 * Defines the four data sets behind schedules: the record being edited, its times, the search list
 * and the row count. Small helpers build the fields, a Make function joins them with the SQL and,
 * for the two sets that name one, the table to update, and each accessor hands out a single
 * constant definition. The record and the list start from the same columns, so a column added
 * there must be added to both select texts. Data sets refer to each other by name, so renaming
 * qryCadastro or its key field also means changing the link in MakeHorarios.
 */
#include "api/agendamentos/agendamento_statements.h"

#include <stdexcept>
#include <string_view>

#include "platform/db/field_type.h"

namespace api {
namespace {

using db::FieldType;
using framework::DataSetDefinition;
using framework::FieldDefinition;
using framework::MasterDetailLink;

FieldDefinition Of(std::string name, FieldType type) {
  return {.name = std::move(name), .type = type};
}
FieldDefinition Text(std::string name, int size, bool required = false) {
  return {.name = std::move(name), .type = FieldType::kString, .size = size, .required = required};
}
// A key that the database generates on insert, so it never comes from a request body.
FieldDefinition GeneratedKey(std::string name) {
  return {.name = std::move(name), .type = FieldType::kLargeint, .key = true, .read_only = true};
}

// The reference points into the fields vector, so use it before the next push_back, which may move
// the elements. An unknown name is a programming error and throws instead of returning a null that
// callers would have to test.
FieldDefinition& FieldOf(DataSetDefinition& definition, std::string_view name) {
  for (FieldDefinition& field : definition.fields) {
    if (field.name == name) return field;
  }
  throw std::logic_error("no field " + std::string(name));
}

// The columns that qryCadastro and qryPesquisa share, from the key to the weekday flags, as the list shows them.
std::vector<FieldDefinition> ScheduleColumns() {
  // Here the key is required and not marked read-only, which suits the list; MakeCadastro puts a
  // generated key in its place.
  FieldDefinition id = Of("ID_AGE", FieldType::kLargeint);
  id.key = true;
  id.required = true;
  return {id,
          Text("DESCRICAO_AGE", 100, true),
          Of("STATUS_AGE", FieldType::kSmallint),
          Text("CALLBACK_AGE", 255, true),
          Of("URL_VALIDA_AGE", FieldType::kBoolean),
          Of("VERBO_HTTP_AGE", FieldType::kSmallint),
          Of("SEGUNDA_AGE", FieldType::kBoolean),
          Of("TERCA_AGE", FieldType::kBoolean),
          Of("QUARTA_AGE", FieldType::kBoolean),
          Of("QUINTA_AGE", FieldType::kBoolean),
          Of("SEXTA_AGE", FieldType::kBoolean),
          Of("SABADO_AGE", FieldType::kBoolean),
          Of("DOMINGO_AGE", FieldType::kBoolean)};
}

DataSetDefinition MakeCadastro() {
  DataSetDefinition definition{
      .name = "qryCadastro",
      .sql = {"select age.id_age, age.descricao_age, age.status_age, age.callback_age, age.url_valida_age, "
              "age.verbo_http_age,",
              "       age.segunda_age, age.terca_age, age.quarta_age, age.quinta_age, age.sexta_age, age.sabado_age, "
              "age.domingo_age,",
              "       age.login_inc_age, age.dta_inc_age, age.login_alt_age, age.dta_alt_age",
              "  from agendamento age"},
      .update_table = "agendamento",
      .fields = ScheduleColumns(),
  };
  // The whole definition is replaced, so the required mark from ScheduleColumns is not carried
  // over: a new schedule has no key until the database gives it one.
  FieldOf(definition, "ID_AGE") = GeneratedKey("ID_AGE");
  FieldOf(definition, "URL_VALIDA_AGE").read_only = true;  // the scheduler writes it, never a request
  // These four are in the record's select but not in the list's, so they are added here and not in
  // ScheduleColumns. They follow the order of the select text.
  definition.fields.push_back(Text("LOGIN_INC_AGE", 30));
  definition.fields.push_back(Of("DTA_INC_AGE", FieldType::kDateTime));
  definition.fields.push_back(Text("LOGIN_ALT_AGE", 30));
  definition.fields.push_back(Of("DTA_ALT_AGE", FieldType::kDateTime));
  return definition;
}

// Each time is a row of its own, tied to its schedule by the link below: the times of schedule 7
// are the rows whose ID_AGE_ORA is 7.
DataSetDefinition MakeHorarios() {
  FieldDefinition schedule = Of("ID_AGE_ORA", FieldType::kLargeint);
  schedule.required = true;
  schedule.visible = false;  // the schedule that holds the times already says which one it is
  FieldDefinition hora = Of("HORA_ORA", FieldType::kTime);
  hora.required = true;
  return {
      .name = "qryHorarios",
      .sql = {"select ora.id_ora, ora.id_age_ora, ora.hora_ora", " from agendamento_hora ora"},
      .update_table = "agendamento_hora",
      .fields = {GeneratedKey("ID_ORA"), schedule, hora},
      .master = MasterDetailLink{.master = "qryCadastro",
                                 .master_field = "ID_AGE",
                                 .detail_field = "ID_AGE_ORA",
                                 .order_by = "ID_AGE_ORA"},
  };
}

// No update table is named, unlike in qryCadastro, as these rows are for listing.
DataSetDefinition MakePesquisa() {
  return {
      .name = "qryPesquisa",
      .sql = {"select age.id_age, age.descricao_age, age.status_age, age.callback_age, age.url_valida_age, "
              "age.verbo_http_age,",
              "       age.segunda_age, age.terca_age, age.quarta_age, age.quinta_age, age.sexta_age, age.sabado_age, "
              "age.domingo_age",
              "  from agendamento age"},
      .fields = ScheduleColumns(),
  };
}

// The table has the same alias as in qryPesquisa, so a condition such as age.status_age = ? is
// valid in both statements. The count has no alias in the SQL, and COUNT is the name Firebird
// gives such a column.
DataSetDefinition MakeRecordCount() {
  return {
      .name = "qryRecordCount",
      .sql = {"select count(age.id_age)", "  from agendamento age"},
      .fields = {Of("COUNT", FieldType::kLargeint)},
  };
}

}  // namespace

const DataSetDefinition& QryCadastro() {
  // The local static is built on the first call, once even if several threads arrive together, and
  // lives until the program ends, so callers may keep the reference. The other three accessors
  // work the same way.
  static const DataSetDefinition definition = MakeCadastro();
  return definition;
}

const DataSetDefinition& QryHorarios() {
  static const DataSetDefinition definition = MakeHorarios();
  return definition;
}

const DataSetDefinition& QryPesquisa() {
  static const DataSetDefinition definition = MakePesquisa();
  return definition;
}

const DataSetDefinition& QryRecordCount() {
  static const DataSetDefinition definition = MakeRecordCount();
  return definition;
}

}  // namespace api
