#include "api/execucoes/execucao_statements.h"

#include <string>
#include <vector>

#include "platform/db/field_type.h"
#include "platform/db/query.h"
#include "platform/text/text.h"

namespace api {
namespace {

using db::FieldType;
using framework::DataSetDefinition;
using framework::FieldDefinition;

constexpr char kLogJoin[] = "left join agendamento_log lg on lg.id_log = exe.id_log_exe";

FieldDefinition Of(std::string name, FieldType type, int size = 0) {
  return {.name = std::move(name), .type = type, .size = size, .read_only = true};
}

// The columns of an execution as an item shows them (a run asked now: its number in its minute and who asked), then its
// run-log text (null when the slot has no row there).
std::vector<std::string> Select() {
  return {"select exe.id_exe, exe.id_age_exe, exe.horario_exe, exe.manual_exe, exe.usuario_exe, exe.estado_exe,",
          "       exe.status_http_exe, exe.reserva_exe, exe.inicio_exe, exe.fim_exe, exe.host_exe, exe.pid_exe,",
          "       exe.id_log_exe, lg.texto_log", "  from agendamento_exe exe", std::string("  ") + kLogJoin};
}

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
          Of("TEXTO_LOG", FieldType::kMemo)};
}

std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

}  // namespace

const DataSetDefinition& QryExecucao() {
  static const DataSetDefinition definition{.name = "qryCadastro", .sql = Select(), .fields = Columns()};
  return definition;
}

const DataSetDefinition& QryExecucoes() {
  static const DataSetDefinition definition{
      .name = "qryPesquisa", .sql = With(Select(), {" !filters", " !sort"}), .fields = Columns()};
  return definition;
}

const DataSetDefinition& QryExecucoesCount() {
  static const DataSetDefinition definition{
      .name = "qryRecordCount",
      .sql = {"select count(exe.id_exe)", "  from agendamento_exe exe", " !log", " !filters"},
      .fields = {{.name = "COUNT", .type = FieldType::kLargeint}},
  };
  return definition;
}

const DataSetDefinition& QryExecucoesTotal() {
  static const DataSetDefinition definition{
      .name = "qryRecordCount",
      .sql = {"select coalesce(sum(tot.quantidade_tot), 0) as \"COUNT\"", "  from agendamento_total tot", " !filters"},
      .fields = {{.name = "COUNT", .type = FieldType::kLargeint}},
  };
  return definition;
}

void ChooseCount(db::Query& count, const std::string& unfiltered, const std::string& schedule) {
  if (count.ProcessedSql() == unfiltered) {
    // A macro keeps its value through a new text, which is prepared at once.
    count.MacroByName("filters").SetValue(schedule);
    framework::ApplyDefinition(QryExecucoesTotal(), count);
    return;
  }
  // Every column of the run log ends in "_log" and none of the execution's does, so a condition that does not name
  // one cannot need the join.
  const bool names_log = text::ContainsIgnoreCase(count.MacroByName("filters").GetValue(), "_log");
  count.MacroByName("log").SetValue(names_log ? kLogJoin : "");
}

}  // namespace api
