/*
 * Collects change-log entries and writes them as rows of one array statement. AddLog turns the
 * current row of a query into a Log through BuildEntry, and Save passes the collected entries to
 * WriteEntries; logins, logouts and LogParams build a single entry and go to WriteEntries
 * directly. BuildEntry takes table ids and field labels from Labels, which keeps what the
 * dictionary answered in tables_. The log table and the connection must be set before anything is
 * written, and the dictionary before a changed row is logged.
 */
#include "changelog/log_factory.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "changelog/log_document.h"
#include "changelog/log_fields.h"
#include "data/data_set_factory.h"
#include "data/gen_id.h"
#include "params/data_set_utils.h"
#include "platform/text/text.h"

namespace changelog {
namespace {

using Json = nlohmann::ordered_json;

// These entries carry only the header. AddLog uses this to bypass collecting, and WriteEntries to
// exempt them from its test for empty documents.
bool WrittenAtOnce(ActionLog action) {
  return action == ActionLog::kLogin || action == ActionLog::kLogout;
}

// Runs `write` in a transaction of its own when the connection has none, so that a write that raises leaves
// nothing behind; inside the caller's transaction the caller decides.
template <typename Write>
void WriteAtomically(db::Connection& connection, Write write) {
  if (connection.InTransaction()) {
    write();
    return;
  }
  db::RunInTransaction(connection, write);
}

}  // namespace

LogFactory& LogFactory::SetLogDataBase(std::shared_ptr<const LogDataBase> log_data_base) {
  log_data_base_ = std::move(log_data_base);
  return *this;
}

LogFactory& LogFactory::SetConnection(db::Connection* connection) {
  connection_ = connection;
  return *this;
}

// The cached labels came from the previous dictionary, so they are dropped with it; otherwise
// Labels would go on answering from them.
LogFactory& LogFactory::SetDataDictionary(std::shared_ptr<params::DataDictionary> data_dictionary) {
  data_dictionary_ = std::move(data_dictionary);
  tables_.clear();
  return *this;
}

LogFactory& LogFactory::SetUser(UserLog user) {
  user_ = std::move(user);
  return *this;
}

void LogFactory::AddLog(ActionLog action, TimePoint moment, db::Query& query, const std::vector<LogField>* fields) {
  if (!WrittenAtOnce(action)) {
    logs_.push_back(BuildEntry(action, moment, query, fields));
    return;
  }
  // `query` and `fields` are not read here, so the entry has no "alteracoes" and its table name
  // stays empty, which WriteEntries stores as null. Entries already collected stay pending.
  Log entry;
  FillHeader(entry, action, moment);
  entry.acao = action;
  WriteEntries({entry});
}

void LogFactory::Save() {
  WriteEntries(logs_);
  // Reached only when WriteEntries returns; an exception leaves logs_ as it was, so a later Save
  // sends the same entries again.
  logs_.clear();
}

std::int64_t LogFactory::LogParams(ActionLog action, TimePoint moment,
                                   const std::map<std::string, std::string>& params) {
  Log entry;
  FillHeader(entry, action, moment);
  // The key is taken before the write, so a write that fails has already used up a number.
  entry.id = data::GenIdFactory::GetInstance(connection_).ByName("GEN_GR_LOG").NextValue(1);
  entry.acao = action;
  Json changes = Json::array();
  // The map is walked in key order, so the changes are sorted by parameter name, not by their
  // order in the request. The key "fields" matches in any letter case and may add several changes
  // or none.
  for (const auto& [key, value] : params) {
    if (text::ToLower(key) == "fields") {
      AppendFilterChanges(value, changes);
    } else {
      changes.push_back(Change(key,
                               params::DataSetUtils::FormatLogValue(db::FieldType::kString, db::Value::String(value)),
                               std::nullopt, false));
    }
  }
  entry.log["alteracoes"] = std::move(changes);
  WriteEntries({entry});
  // Set after the write, so when the write raises, LastLog still answers the document of the
  // previous entry.
  json_last_log_ = DocumentText(entry.log);
  return entry.id;
}

// A missing log table shows up here, at first use, and not while the factory is being set up. A
// Save with nothing collected returns before it gets this far.
const LogDataBase& LogFactory::LogTable() const {
  if (!log_data_base_) throw std::logic_error("the change log has no log table");
  return *log_data_base_;
}

params::DataDictionary& LogFactory::Dictionary() const {
  if (!data_dictionary_) throw std::logic_error("the change log has no data dictionary");
  return *data_dictionary_;
}

// The document keeps its members in insertion order, so these come before the "alteracoes" that
// callers add afterwards. Only the document's "acao" is set here; callers set entry.acao, which
// feeds the column, themselves.
void LogFactory::FillHeader(Log& entry, ActionLog action, TimePoint moment) const {
  entry.data = UserLog::GetDate(moment);
  entry.hora = UserLog::GetTime(moment);
  entry.usuario = user_.user_name;
  entry.log["acao"] = static_cast<int>(action);
  entry.log["computador"] = user_.host_name;
  entry.log["ip"] = user_.host_ip;
  entry.log["usuarioWindows"] = user_.host_user_name;
  entry.log["usuarioSistema"] = user_.name;
  entry.log["loginSistema"] = user_.user_name;
  entry.log["data"] = UserLog::GetDateTime(moment);
}

Log LogFactory::BuildEntry(ActionLog action, TimePoint moment, db::Query& query, const std::vector<LogField>* fields) {
  Log entry;
  const std::vector<std::string> ignored = LogTable().IgnoredFields();
  // Must come before FillHeader: the untouched entry renders as "{}", which is how WriteEntries
  // knows to skip it. With a header it would be written as a row without changes.
  if (!HasChanges(action, query, ignored)) return entry;
  FillHeader(entry, action, moment);

  std::string table = params::DataSetUtils::GetTableNameByQuery(query.Sql().Text(), query.UpdateTableName());
  // A statement that names its table through the macro TABELA writes the table the macro holds.
  if (text::ToUpperLatin1(table) == "&TABELA") table = query.MacroByName("TABELA").GetValue();
  params::DataDictionary& dictionary = Dictionary();
  const TableLabels& described = Labels(table);
  entry.tabela = described.id;
  entry.nome_tabela = table;
  entry.acao = action;

  Json changes = Json::array();
  // The caller's values come first in the list. Each is labelled through its own table_name, which
  // may differ from the table of the query, and is formatted as a string.
  if (fields != nullptr) {
    for (const LogField& item : *fields) {
      changes.push_back(
          Change(dictionary.GetAttributeDescription(item.table_name, item.name),
                 params::DataSetUtils::FormatLogValue(db::FieldType::kString, db::Value::String(item.value)),
                 std::nullopt, IsTextArea(item.name)));
    }
  }
  const auto& labels = described.labels;
  for (size_t i = 0; i < query.FieldCount(); ++i) {
    const db::Field& field = query.Fields(i);
    if (IsIgnoredField(field, ignored)) continue;
    const auto label = labels.find(field.FieldName());
    // Columns the dictionary does not know, or describes with blanks only, appear under their own
    // field name, since DescribeTable drops blank descriptions.
    std::string campo = label == labels.end() ? field.FieldName() : label->second;
    const bool text_area = IsTextArea(field.FieldName());
    const auto format = [&](const db::Value& value) {
      return params::DataSetUtils::FormatLogValue(field.DataType(), value);
    };
    // Appends and deletes list every field that is not ignored, with its current value. An update
    // lists changed fields with both values, plus unchanged keys: if key 7 stays and a status goes
    // from A to B, the result is one change with valor 7 and one with valor A and novo B.
    if (action != ActionLog::kUpdate) {
      changes.push_back(Change(std::move(campo), format(field.GetValue()), std::nullopt, text_area));
    } else if (field.GetValue() != field.OldValue()) {
      changes.push_back(Change(std::move(campo), format(field.OldValue()), format(field.GetValue()), text_area));
    } else if (field.HasFlag(db::ProviderFlag::kInKey)) {
      // An unchanged key says which row changed; it is shown as text, whatever its type.
      changes.push_back(Change(std::move(campo),
                               params::DataSetUtils::FormatLogValue(db::FieldType::kString, field.GetValue()),
                               std::nullopt, text_area));
    }
  }
  entry.log["alteracoes"] = std::move(changes);
  return entry;
}

bool LogFactory::NameLess::operator()(const std::string& a, const std::string& b) const {
  return text::LessIgnoreCase(a, b);
}

LogFactory::TableLabels LogFactory::DescribeTable(params::DataDictionary& dictionary, const std::string& table) {
  TableLabels described;
  const std::unique_ptr<db::Query> attributes = dictionary.GetTableAttributes(table);
  attributes->First();
  if (attributes->Eof()) return described;
  // `id` refers to the field, not to a value, so it follows the current row as the loop advances;
  // described.id keeps the number of the first row. Reading stops at the first row with another
  // id, so labels of two tables are not mixed.
  const db::Field& id = attributes->FieldByName("id_tbl");
  described.id = id.AsInteger();
  for (; !attributes->Eof() && id.AsInteger() == described.id; attributes->Next()) {
    described.labels.emplace(attributes->FieldByName("nome_atr").AsString(),
                             attributes->FieldByName("descricao_atr").AsString());
  }
  // Blank descriptions are removed after the loop, not skipped inside it: emplace keeps the first
  // row of a name, so a blank first description still wins over a later filled one, and the field
  // name is shown.
  std::erase_if(described.labels, [](const auto& label) { return text::IsBlank(label.second); });
  return described;
}

const LogFactory::TableLabels& LogFactory::Labels(const std::string& table) {
  // The dictionary compares its lower-cased names with what it is given; SQL reads unquoted names in any case.
  const std::string name = text::ToLowerLatin1(table);
  if (const auto known = tables_.find(name); known != tables_.end()) return known->second;
  // A table without dictionary rows is remembered too, with id 0 and no labels, so it is not asked
  // for again. The returned reference survives later insertions, because std::map does not move
  // its elements; only SetDataDictionary invalidates it.
  return tables_.emplace(name, DescribeTable(Dictionary(), name)).first->second;
}

void LogFactory::WriteEntries(const std::vector<Log>& entries) {
  if (entries.empty()) return;
  const LogDataBase& table = LogTable();
  const auto factory = data::DataSetFactory::GetInstance(connection_);
  const std::unique_ptr<db::Query> query = factory.NewArrayDMLQuery(table.SQLInsert());
  // The id is optional and looked up with FindParam, and a null pointer means that no id is bound.
  // The other parameters are required and are bound for each row.
  db::Param* id = text::IsBlank(table.FieldId()) ? nullptr : query->FindParam(table.FieldId());
  db::Param& date = query->ParamByName(table.FieldDate());
  db::Param& time = query->ParamByName(table.FieldTime());
  db::Param& user = query->ParamByName(table.FieldUser());
  db::Param& action = query->ParamByName(table.FieldAction());
  db::Param& table_name = query->ParamByName(table.FieldTable());
  db::Param& text = query->ParamByName(table.FieldText());
  for (const Log& entry : entries) {
    std::string document = DocumentText(entry.log);
    // An entry without changes (an update that changed nothing logged) is no row.
    if ((text::IsBlank(document) || document == "{}") && !WrittenAtOnce(entry.acao)) continue;
    // The array grows only after the test above, so skipped entries leave no unfilled row between
    // the others. The result is the index that all the SetValue calls below use.
    const auto row = static_cast<size_t>(params::DataSetUtils::IncArraySize(*query, 1));
    // Entries from BuildEntry keep id 0 and send null here; only LogParams sets an id.
    if (id != nullptr) id->SetValue(row, entry.id > 0 ? db::Value::LargeInt(entry.id) : db::Value::Null());
    date.SetValue(row, db::Value::FromDate(entry.data));
    time.SetValue(row, db::Value::FromTime(entry.hora));
    user.SetValue(row, db::Value::String(entry.usuario));
    action.SetValue(row, db::Value::Integer(static_cast<std::int32_t>(entry.acao)));
    table_name.SetValue(row, text::IsBlank(entry.nome_tabela)
                                 ? db::Value::Null()
                                 : db::Value::String(text::ToUpperLatin1(entry.nome_tabela)));
    // The column is UTF-8 text, as the document is.
    text.SetValue(row, db::Value::Memo(std::move(document)));
  }
  // Every entry may have been skipped, for example when Save holds only updates that changed
  // nothing; then no statement is run.
  if (query->ArraySize() == 0) return;
  WriteAtomically(*connection_, [&] {
    const auto rows = static_cast<std::int64_t>(query->ArraySize());
    if (!params::DataSetUtils::ExecutarArrayDML(*query, "")) {
      // Raised inside the lambda so that WriteAtomically sees the failure. With 2 of 3 rows taken,
      // the message reads "gravou 2 de 3 registros".
      throw std::runtime_error("O log de alteração gravou " + std::to_string(query->RowsAffected()) + " de " +
                               std::to_string(rows) + " registros.");
    }
  });
}

}  // namespace changelog
