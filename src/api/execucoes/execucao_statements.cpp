/*
 * Describes the datasets of executions on the statements of ExecutionStore and chooses how a list
 * is counted. Each definition is a local static, built at the first call and shared afterwards.
 * The record and the list start from the same statement and so share their columns. The two counts
 * carry the same name and the same single field, which lets ChooseCount put one in the place of
 * the other within a query already set up.
 */
#include "api/execucoes/execucao_statements.h"

#include <string>
#include <vector>

#include "data/execution_store.h"
#include "platform/db/field_type.h"
#include "platform/db/query.h"
#include "platform/text/text.h"

namespace api {
namespace {

using data::ExecutionStore;
using db::FieldType;
using framework::DataSetDefinition;
using framework::FieldDefinition;

// Every column is marked read-only, as this resource only reads; size stays 0 for types given
// without a length.
FieldDefinition Of(std::string name, FieldType type, int size = 0) {
  return {.name = std::move(name), .type = type, .size = size, .read_only = true};
}

// The columns of ExecutionStore::ReadSql.
std::vector<FieldDefinition> Columns() {
  FieldDefinition id = Of("ID_EXE", FieldType::kLargeint);
  id.key = true;
  return {id,
          Of("ID_AGE_EXE", FieldType::kLargeint),
          Of("HORARIO_EXE", FieldType::kDateTime),
          Of("MANUAL_EXE", FieldType::kSmallint),
          Of("USUARIO_EXE", FieldType::kString, 100),
          Of("ESTADO_EXE", FieldType::kString, 10),
          Of("STATUS_HTTP_EXE", FieldType::kInteger),
          Of("RESERVA_EXE", FieldType::kDateTime),
          Of("INICIO_EXE", FieldType::kDateTime),
          Of("FIM_EXE", FieldType::kDateTime),
          Of("HOST_EXE", FieldType::kString, 255),
          Of("PID_EXE", FieldType::kInteger),
          Of("ID_LOG_EXE", FieldType::kLargeint),
          Of("MOTIVO_EXE", FieldType::kString, 255),
          Of("TEXTO_LOG", FieldType::kMemo)};
}

// Takes the lines by value, so the statement passed in is extended as a copy.
std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

}  // namespace

const DataSetDefinition& QryExecucao() {
  static const DataSetDefinition definition{
      .name = "qryCadastro", .sql = ExecutionStore::ReadSql(), .fields = Columns()};
  return definition;
}

const DataSetDefinition& QryExecucoes() {
  // The value of "filters" brings its own "where", and that of "sort" its own "order by", so the
  // macros must follow the statement in this order.
  static const DataSetDefinition definition{
      .name = "qryPesquisa", .sql = With(ExecutionStore::ReadSql(), {" !filters", " !sort"}), .fields = Columns()};
  return definition;
}

const DataSetDefinition& QryExecucoesCount() {
  static const DataSetDefinition definition{
      .name = "qryRecordCount",
      .sql = ExecutionStore::CountSql(),
      .fields = {{.name = "COUNT", .type = FieldType::kLargeint}},
  };
  return definition;
}

const DataSetDefinition& QryExecucoesTotal() {
  static const DataSetDefinition definition{
      .name = "qryRecordCount",
      .sql = ExecutionStore::TotalSql(),
      .fields = {{.name = "COUNT", .type = FieldType::kLargeint}},
  };
  return definition;
}

void ChooseCount(db::Query& count, const std::string& unfiltered, const std::string& schedule) {
  // Equal texts mean that the request added no condition. A condition on the schedule set
  // beforehand is in both texts, so it does not count as a filter here; `schedule` restates it for
  // the totals.
  if (count.ProcessedSql() == unfiltered) {
    // A macro keeps its value through a new text, which is prepared at once.
    count.MacroByName("filters").SetValue(schedule);
    framework::ApplyDefinition(QryExecucoesTotal(), count);
    return;
  }
  // Every column of the run log ends in "_log" and none of the execution's does, so a condition that does not name
  // one cannot need the join.
  const bool names_log = text::ContainsIgnoreCase(count.MacroByName("filters").GetValue(), "_log");
  // A condition on TEXTO_LOG brings in the join, in either letter case; one on ESTADO_EXE alone
  // leaves the macro empty.
  count.MacroByName("log").SetValue(names_log ? ExecutionStore::LogJoin() : "");
}

}  // namespace api
