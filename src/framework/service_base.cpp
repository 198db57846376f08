/*
 * Sets up a service's datasets, binds them to the request, and writes records with their change
 * log in one transaction. AddComponent collects the datasets, SetupComponents hangs the write
 * hooks on them, and SetContext then reads the token and creates the log factory; the order
 * matters because the setup resets what the context fills. AppendRecord and UpdateRecord load the
 * client's JSON, validate it and pass it on to ApplyUpdates. While changes are applied the hooks
 * collect log entries, which SaveLogs stores before the commit. Problems with the client's record
 * come back in a Response, other failures as exceptions.
 */
#include "framework/service_base.h"

#include <algorithm>
#include <chrono>

#include "params/data_set_utils.h"
#include "params/required_field.h"
#include "params/value_conversion.h"
#include "platform/clock/format.h"
#include "platform/db/database_error.h"
#include "platform/db/local_time.h"
#include "platform/json/data_set_json.h"
#include "platform/json/name_case.h"
#include "platform/status/status.h"
#include "platform/text/text.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLogSaveError = "Não foi possível salvar o log de aleração. O seguinte erro ocorreu: ";
// An apply that failed must never read as a success, nor leave a blank line in the log, also when the failure came
// without a text or when no row says why it failed.
constexpr const char* kUnexplainedFailure =
    "Não foi possível gravar as alterações: o banco de dados não informou o motivo.";

int CurrentYear(const clocks::Clock& clock) {
  // `tm_year` counts from 1900, so 124 stands for 2024.
  return clocks::LocalTime(clock.Now()).tm_year + 1900;
}

// The fiscal year a token names. A value that is no whole number would file the request's work under a year nobody
// chose, so it is refused.
int FiscalYear(const Json& claim) {
  try {
    return IntegerClaim(claim);
  } catch (const params::ConversionError&) {
    // `dump` prints the claim as JSON, so a text value shows up in the message with its quotes.
    throw status::Invalid("Exercício inválido no token: " + claim.dump());
  }
}

// Fills the record from the client's body. A member that its field cannot take is the client's mistake: it comes
// back as a message naming the member, answered as the other validation problems are.
template <typename Fill>
response::Response FromBody(Fill fill) {
  response::Response result;
  try {
    fill();
  } catch (const json::MemberError& error) {
    result.Error(error.what(), error.Member());
  }
  return result;
}

// Text longer than its column would reach the database and come back as the engine's truncation error; the client
// hears which member and what the limit is instead.
void CheckTextLengths(db::DataSet& data_set, response::Response& result) {
  for (size_t i = 0; i < data_set.FieldCount(); ++i) {
    const db::Field& field = data_set.Fields(i);
    // Only text with a declared size can be too long; a size of zero or less means there is no
    // limit to check, and a null has no text.
    if (field.DataType() != db::FieldType::kString || field.Size() <= 0 || field.IsNull()) continue;
    // The limit itself is allowed: with a size of 10, ten characters pass and eleven are refused.
    // The loop goes on after an error, so the client hears of every field that is too long at
    // once.
    if (text::CharacterCount(field.GetValue().AsString()) <= static_cast<size_t>(field.Size())) continue;
    const std::string member = json::MemberName(field.FieldName());
    result.Error("O campo " + member + " aceita no máximo " + std::to_string(field.Size()) + " caracteres.", member);
  }
}

bool Contains(const Querys& querys, const db::DataSet* data_set) {
  return std::find(querys.begin(), querys.end(), data_set) != querys.end();
}

void AddError(response::Response& response, std::string_view message) {
  response.Error(text::IsBlank(message) ? std::string_view(kUnexplainedFailure) : message);
}

}  // namespace

// The factory is kept by reference, here and in the lambda that makes a dictionary on request, so
// it must outlive the service.
ServiceBase::ServiceBase(Key, const data::ConnectionFactory& factory)
    : data::ProviderConnection(factory),
      factory_(factory),
      params_handler_([&factory] { return params::DataDictionary::New(factory); }) {}

ServiceBase::~ServiceBase() = default;

void ServiceBase::AddComponent(db::Query& query) {
  // Bound at once, so that the service can prepare its statements while it declares them.
  if (query.GetConnection() == nullptr) query.SetConnection(&Connection());
  // Components are held as plain pointers in the order they were added; the datasets must live as
  // long as the service does.
  components_.emplace_back(&query);
}

void ServiceBase::AddComponent(db::MemTable& mem_table) {
  components_.emplace_back(&mem_table);
}

void ServiceBase::AddComponent(db::SchemaAdapter& schema_adapter) {
  components_.emplace_back(&schema_adapter);
}

Querys ServiceBase::Queries() const {
  Querys querys;
  for (const Component& component : components_) {
    if (auto* query = std::get_if<db::Query*>(&component)) querys.push_back(*query);
  }
  return querys;
}

// Must run after the components are registered and before SetContext: it turns
// `has_data_dictionary_` off and sets the year back to the current one, which would undo what the
// context brought.
void ServiceBase::SetupComponents() {
  has_data_dictionary_ = false;
  exercicio_ = CurrentYear(*clock_);
  query_insert_log_.clear();
  old_schema_adapter_apply_updates_ = nullptr;
  bool adapter_found = false;
  for (const Component& component : components_) {
    if (auto* adapter = std::get_if<db::SchemaAdapter*>(&component)) {
      // The first adapter is the service's adapter; further ones get neither the queries nor the
      // log hook.
      if (adapter_found) continue;
      adapter_found = true;
      // This goes through all registered queries, so those declared after the adapter join it as
      // well.
      SetSchemaAdapter(*adapter);
      // A handler that the service had set is kept, and SchemaAdapterHook calls it before doing
      // its own work.
      old_schema_adapter_apply_updates_ = (*adapter)->AfterApplyUpdates();
      (*adapter)->SetAfterApplyUpdates(
          [this](db::SchemaAdapter& schema_adapter, int errors) { SchemaAdapterHook(schema_adapter, errors); });
    } else if (auto* mem_table = std::get_if<db::MemTable*>(&component)) {
      (*mem_table)->SetEmptyStringsAsNull(true);
    } else {
      SetupQuery(*std::get<db::Query*>(component));
    }
  }
}

void ServiceBase::SetupQuery(db::Query& query) {
  query.Fetch().mode = db::FetchMode::kAll;
  query.Fetch().auto_fetch_all = db::AutoFetchAll::kAll;
  query.Fetch().skip_rows = 0;
  // A handler that the service set itself stays in place. UpdateRecordHook then runs for this
  // query only if that handler calls it, and without it no insert is noted for AfterApplyHook to
  // log.
  if (!query.UpdateRecord()) {
    query.SetUpdateRecord(
        [this](db::DataSet& data_set, db::UpdateRequest request) { UpdateRecordHook(data_set, request); });
  }
  query.SetAfterApplyUpdates([this](db::DataSet& data_set, int) { AfterApplyHook(data_set); });
  // Covers the fields the query has at this moment; one that gains its fields later is not marked
  // by this loop.
  for (size_t i = 0; i < query.FieldCount(); ++i) {
    if (query.Fields(i).AutoGenerated()) query.Fields(i).SetReadOnly(true);
  }
}

void ServiceBase::SetSchemaAdapter(db::SchemaAdapter* schema_adapter) {
  if (schema_adapter == nullptr) return;
  schema_adapter_ = schema_adapter;
  const Querys outside = GetQueriesOutsideSchemaAdapter();
  for (db::Query* query : Queries()) {
    // GetQueriesOutsideSchemaAdapter answers an empty list below, and with that list every
    // registered query joins the adapter.
    if (!Contains(outside, query)) schema_adapter->Add(*query);
  }
}

void ServiceBase::SetContext(std::shared_ptr<const ServiceBaseContext> context) {
  // The first context stays for the life of the service, so a later call changes neither the year,
  // nor the log's user, nor the query parameters.
  if (context == nullptr || context_ != nullptr) return;
  context_ = std::move(context);
  exercicio_ = CurrentYear(*clock_);
  if (const Json* payload = context_->Payload()) {
    // A claim that is missing or null leaves the current year in place; any other value has to
    // convert or the request is refused.
    if (const auto member = payload->find("x-exercicio"); member != payload->end() && !member->is_null()) {
      exercicio_ = FiscalYear(*member);
    }
    const auto log_data_base = changelog::LogImpl::New();
    // A blank insert statement means that no change log is kept. The log factory then stays null,
    // which makes the hooks do nothing, and `has_data_dictionary_` stays false, which leaves text
    // lengths as the one check in ValidateRequiredFields.
    if (!text::IsBlank(log_data_base->SQLInsert())) {
      list_log_factory_.clear();
      log_factory_ = std::make_unique<changelog::LogFactory>();
      // The log writes on the same connection as the records, so its entries are committed or
      // rolled back together with them.
      log_factory_->SetLogDataBase(log_data_base)
          .SetDataDictionary(params::DataDictionary::New(factory_))
          .SetConnection(&GetConnection())
          .SetUser(CreateUserLog());
      has_data_dictionary_ = true;
    }
  }
  // Copied even when the context has no payload, as the parameters do not depend on the token.
  query_params_ = context_->QueryParams();
}

changelog::UserLog ServiceBase::CreateUserLog() const {
  changelog::UserLog user;
  const Json* payload = context_ ? context_->Payload() : nullptr;
  if (payload == nullptr) return user;
  const auto text = [payload](const char* name) {
    const auto member = payload->find(name);
    // A claim that is missing or is no string gives an empty text, since `get` would throw on
    // another type and a log detail should not stop the request.
    return member != payload->end() && member->is_string() ? member->get<std::string>() : std::string();
  };
  user.user_name = text("user");
  user.name = text("name");
  user.host_ip = text("x-hostip");
  user.host_name = text("x-hostname");
  user.host_user_name = text("x-hostusername");
  return user;
}

db::Connection& ServiceBase::GetConnection() {
  // A connection taken over through SetConnection goes before the service's own.
  return connection_ != nullptr ? *connection_ : Connection();
}

void ServiceBase::SetConnection(db::Connection* connection, ServiceBase* owner) {
  if (connection != nullptr) {
    connection_ = connection;
    for (db::Query* query : Queries())
      query->SetConnection(connection);
    if (owner != nullptr && owner->log_factory_ != nullptr && log_factory_ != nullptr) {
      // The owner's SaveLogs will store this service's entries too, so both logs share one
      // transaction. The owner keeps a plain pointer: this service must stay alive until the owner
      // has saved for the last time. Both need their log factories by now, hence SetContext comes
      // first.
      owner->list_log_factory_.push_back(log_factory_.get());
    }
  }
  if (log_factory_ != nullptr) log_factory_->SetConnection(connection);
}

bool ServiceBase::IgnorarRecordCount() const {
  const auto value = query_params_.find("ignore-recordcount");
  return value != query_params_.end() && text::EqualsIgnoreCase(value->second, "S");
}

std::string ServiceBase::GetAccessToken() const {
  // The context carries the caller's authorization, with its scheme.
  std::string token = context_ != nullptr ? context_->Authorization() : std::string();
  // A value without a scheme gets one, so "abc" becomes "bearer abc"; a service without a context
  // answers the scheme and a space alone.
  if (!text::ContainsIgnoreCase(token, "bearer")) token = "bearer " + token;
  return token;
}

Querys ServiceBase::GetQueriesOutsideSchemaAdapter() {
  return {};
}

Querys ServiceBase::GetDetailQueriesWithoutKeyFilter() {
  return {};
}

std::vector<changelog::LogField> ServiceBase::GetLogFields(db::DataSet&) {
  return {};
}

response::Response ServiceBase::ValidateDelete() {
  return {};
}

// The text is joined as it comes, behind a space or as a new line, so `condition` must bring its
// own connecting word. Conditions add up: nothing here removes an earlier one.
void ServiceBase::AddCondition(db::Query& query, const std::string& condition) {
  if (db::Macro* filters = query.FindMacro("filters")) {
    filters->SetValue(filters->GetValue() + " " + condition);
  } else {
    query.Sql().Add(condition);
  }
}

std::string ServiceBase::GetKeyFieldName(const db::DataSet& data_set) {
  return params::DataSetUtils::GetKeyField(data_set);
}

bool ServiceBase::StartTransactionIfNone() {
  db::Connection& connection = GetConnection();
  // False tells the caller that the transaction is someone else's, to be committed or rolled back
  // by whoever started it.
  if (connection.InTransaction()) return false;
  // Every failure in the service's own transaction ends it with a rollback, and nothing runs on the connection
  // between the failed statement and the rollback (the dictionary is read through a connection of its own).
  connection.StartTransaction(db::LockWait::kDefinition, db::StatementFailure::kAborts);
  return true;
}

void ServiceBase::RollbackStarted(bool started) {
  if (!started || !GetConnection().InTransaction()) return;
  // Called while another exception is being handled; a failing rollback is swallowed so that it
  // does not take the place of the error that caused it.
  try {
    GetConnection().Rollback();
  } catch (const std::exception&) {
    // Nothing to add: the transaction is gone either way.
  }
}

// Gives every closed detail query, at any depth, a condition that selects no row and collects it
// in `querys` for the caller to open. A detail that is already open keeps its rows, but its own
// details are still visited.
void ServiceBase::EmptyDetailQueries(db::DataSet& data_set, Querys& querys) {
  for (db::DataSet* detail : data_set.Details()) {
    auto* query = dynamic_cast<db::Query*>(detail);
    if (!detail->Active()) {
      // In a service with an adapter, a detail that belongs to none is left closed, and `continue`
      // skips its details as well.
      if (schema_adapter_ != nullptr && query != nullptr && query->GetSchemaAdapter() == nullptr) continue;
      if (query != nullptr) {
        AddCondition(*query, params::DataSetUtils::GetEmptySQL(*query));
        querys.push_back(query);
      }
    }
    EmptyDetailQueries(*detail, querys);
  }
}

// With `apply` false the new record is loaded and validated but stays unsaved in the query, for
// the caller to complete and apply.
response::Response ServiceBase::AppendRecord(db::Query& query, const Json& object, const Callback& callback,
                                             bool apply) {
  // The record and its details open empty, read together.
  Querys opening;
  if (!query.Active()) {
    query.Prepare();
    query.Sql().Add(params::DataSetUtils::GetEmptySQL(query));
    opening.push_back(&query);
  }
  EmptyDetailQueries(query, opening);
  db::Query::OpenTogether(opening);
  query.Append();
  // Runs before the body is loaded, so it can set starting values on the new record and the
  // client's members are laid over them.
  if (callback) callback();
  response::Response result = FromBody([&] { json::LoadFromJsonObject(query, object); });
  if (result.IsValid()) result = ValidateRequiredFields(query);
  if (apply && result.IsValid()) {
    result = schema_adapter_ != nullptr ? ApplyUpdates(schema_adapter_) : ApplyUpdates({&query}, nullptr);
  }
  return result;
}

// The record to change must already be the current row of `query`: nothing here opens or looks it
// up. A body or validation error returns before anything is sent to the database.
response::Response ServiceBase::UpdateRecord(db::Query& query, const Json& object) {
  response::Response result = FromBody([&] { json::MergeFromJsonObject(query, object); });
  if (result.IsValid()) result = ValidateRequiredFields(query);
  if (result.IsValid()) {
    // With an adapter the changes go through it, with the details it holds; without one this query
    // alone is applied.
    result = schema_adapter_ != nullptr ? ApplyUpdates(schema_adapter_) : ApplyUpdates({&query}, nullptr);
  }
  return result;
}

response::Response ServiceBase::ValidateRequiredFields(db::Query& query) {
  response::Response result;
  // Lengths are checked first, and the dictionary is read only if they pass; too long a text is
  // therefore reported without the missing fields.
  CheckTextLengths(query, result);
  if (!has_data_dictionary_ || !result.IsValid()) return result;
  const std::string table =
      text::ToLowerLatin1(params::DataSetUtils::GetTableNameByQuery(query.Sql().Text(), query.UpdateTableName()));
  const auto dictionary = params::DataDictionary::New(factory_);
  return params::RequiredField(*dictionary).Validate(query, table);
}

void ServiceBase::ApplyQuery(db::Query& query) {
  // A record still being edited is posted first, so that its values count among the pending
  // changes tested next.
  if (query.State() == db::DataSetState::kEdit || query.State() == db::DataSetState::kInsert) query.Post();
  if (!query.UpdatesPending()) return;
  // Zero errors are tolerated. RaiseRowErrors throws the first error a row carries; the general
  // failure below is reached only when no row has one, so a failed apply never returns normally.
  if (query.ApplyUpdates(0) > 0) {
    RaiseRowErrors(query);
    throw db::DatabaseError(db::ErrorKind::kOther, kUnexplainedFailure);
  }
}

// Applies the adapter, then the queries, then the logs, in one transaction. Inside a transaction
// that was already open it neither commits nor rolls back, so the caller has to act on the
// Response or the exception.
response::Response ServiceBase::ApplyUpdates(const Querys& querys, db::SchemaAdapter* schema_adapter) {
  response::Response result;
  bool started = false;
  try {
    started = StartTransactionIfNone();
    if (schema_adapter != nullptr && schema_adapter->ApplyUpdates(0) > 0) {
      for (db::DataSet* data_set : schema_adapter->DataSets())
        RaiseRowErrors(*data_set);
      throw db::DatabaseError(db::ErrorKind::kOther, kUnexplainedFailure);
    }
    for (db::Query* query : querys)
      ApplyQuery(*query);
    result = SaveLogs();
    if (started) {
      // A log that could not be saved undoes the records too: no change stays without its entry.
      if (result.IsValid()) {
        GetConnection().Commit();
      } else if (GetConnection().InTransaction()) {
        GetConnection().Rollback();
      }
    }
    // Comes after the commit when the transaction was started here, so a failure in this step no
    // longer undoes the records; in a caller's transaction they are still uncommitted.
    if (result.IsValid()) DoAfterApplyUpdates();
  } catch (const db::DatabaseError& error) {
    RollbackStarted(started);
    // The client's data broke a rule of the schema: told as the other validation problems are. Any other failure is
    // no fault of the client's, and no text of the engine's may reach it.
    if (!error.BrokeARule()) {
      if (text::IsBlank(error.what())) throw error.WithMessage(kUnexplainedFailure);
      throw;
    }
    AddError(result, error.what());
  } catch (...) {
    RollbackStarted(started);
    throw;
  }
  return result;
}

void ServiceBase::RaiseRowErrors(db::DataSet& data_set) {
  if (!data_set.Active()) return;
  // Restores the usual view, without deleted rows, on every way out, including the throws inside
  // the loop.
  struct ResetFilter {
    db::DataSet& data_set;
    ~ResetFilter() { data_set.SetFilterChanges({.unmodified = true, .modified = true, .inserted = true}); }
  } reset{data_set};
  // Narrows the view to changed rows and brings deleted ones in, since a refused deletion would
  // otherwise not be visited.
  data_set.SetFilterChanges(
      {.unmodified = false, .modified = true, .inserted = true, .deleted = true, .has_errors = true});
  for (data_set.First(); !data_set.Eof(); data_set.Next()) {
    const db::DatabaseError* error = data_set.RowError();
    if (error == nullptr) continue;
    // Only a deletion that a reference forbids gets the friendlier text, naming the referring table.
    if (has_data_dictionary_ && error->Kind() == db::ErrorKind::kForeignKeyViolation && !error->Table().empty() &&
        data_set.GetUpdateStatus() == db::UpdateStatus::kDeleted) {
      const std::string& object_name = error->Table();
      std::string name = params::DataDictionary::New(factory_)->GetTableDescription(text::ToLowerLatin1(object_name));
      // A table without a description goes by its own name: "PEDIDO" is shown to the user as
      // "pedido".
      if (text::IsBlank(name)) name = object_name;
      throw error->WithMessage("Não é possível excluir este registro, pois ele está relacionado com a(o) \"" +
                               text::ToLowerLatin1(name) + "\" do sistema.");
    }
    throw *error;
  }
}

// Saves this service's entries, then those of the services that joined through SetConnection. A
// broken rule becomes a message in the Response, which makes ApplyUpdates roll back its own
// transaction; any other database error passes through.
response::Response ServiceBase::SaveLogs() {
  response::Response result;
  try {
    if (log_factory_ != nullptr) log_factory_->Save();
    for (changelog::LogFactory* log_factory : list_log_factory_)
      log_factory->Save();
  } catch (const db::DatabaseError& error) {
    if (!error.BrokeARule()) throw;
    result.Error(std::string(kLogSaveError) + error.what());
  }
  return result;
}

void ServiceBase::UpdateRecordHook(db::DataSet& data_set, db::UpdateRequest request) {
  if (log_factory_ == nullptr) return;
  // Casting to a reference throws when the dataset is no query, so this hook may be set on queries
  // only.
  auto& query = dynamic_cast<db::Query&>(data_set);
  switch (request) {
    case db::UpdateRequest::kInsert:
      // An insert is just noted here, once per dataset, and AfterApplyHook collects its entry.
      // Datasets under an adapter are left to SchemaAdapterHook; noting them here as well would
      // log the insert twice.
      if (data_set.GetSchemaAdapter() == nullptr &&
          std::find(query_insert_log_.begin(), query_insert_log_.end(), &data_set) == query_insert_log_.end()) {
        query_insert_log_.push_back(&data_set);
      }
      break;
    case db::UpdateRequest::kUpdate: {
      const std::vector<changelog::LogField> fields = GetLogFields(data_set);
      // An empty list is passed as null, the same as for actions that name no fields.
      log_factory_->AddLog(changelog::ActionLog::kUpdate, Now(), query, fields.empty() ? nullptr : &fields);
      break;
    }
    case db::UpdateRequest::kDelete:
      log_factory_->AddLog(changelog::ActionLog::kDelete, Now(), query, nullptr);
      break;
  }
}

void ServiceBase::AfterApplyHook(db::DataSet& data_set) {
  const auto logged = std::find(query_insert_log_.begin(), query_insert_log_.end(), &data_set);
  if (logged == query_insert_log_.end()) return;
  // Once its entry is collected the query leaves the list, so a later apply does not log the insert again.
  query_insert_log_.erase(logged);
  if (log_factory_ != nullptr) {
    log_factory_->AddLog(changelog::ActionLog::kAppend, Now(), dynamic_cast<db::Query&>(data_set), nullptr);
  }
}

void ServiceBase::SchemaAdapterHook(db::SchemaAdapter& schema_adapter, int errors) {
  if (old_schema_adapter_apply_updates_) old_schema_adapter_apply_updates_(schema_adapter, errors);
  if (log_factory_ == nullptr) return;
  for (db::DataSet* data_set : schema_adapter.DataSets()) {
    if (!data_set->Active()) continue;
    auto* query = dynamic_cast<db::Query*>(data_set);
    if (query == nullptr) continue;
    // Leaves only the inserted rows in view, so each new row gets one entry; updates and deletions
    // were already collected by UpdateRecordHook. The usual view is put back after the loop.
    data_set->SetFilterChanges({.unmodified = false, .modified = false, .inserted = true});
    for (data_set->First(); !data_set->Eof(); data_set->Next())
      log_factory_->AddLog(changelog::ActionLog::kAppend, Now(), *query, nullptr);
    data_set->SetFilterChanges({.unmodified = true, .modified = true, .inserted = true});
  }
}

// Sets the audit columns over whatever the client sent. An insert gets DTA_INC_ now and DTA_ALT_
// null; a later edit puts the old DTA_INC_ back and sets DTA_ALT_ to that moment. Any state other
// than insert counts as an edit.
void ServiceBase::FillAuditFields(db::DataSet& data_set) {
  const bool inserting = data_set.State() == db::DataSetState::kInsert;
  const Json* payload = context_ ? context_->Payload() : nullptr;
  const auto keep_old = [](db::Field& field) {
    // A null old value is not copied back, so the field then keeps what it holds.
    if (!field.OldValue().IsNull()) field.SetValue(field.OldValue());
  };
  // Read once, so all date columns of the record carry the same moment.
  const auto now = db::LocalTimestamp(Now());
  for (size_t i = 0; i < data_set.FieldCount(); ++i) {
    db::Field& field = data_set.Fields(i);
    // The prefix is looked for in the column's origin, so a field renamed in the statement is
    // still recognised; without an origin the field name serves.
    const std::string& origin = field.Origin().empty() ? field.FieldName() : field.Origin();
    if (text::StartsWithIgnoreCase(origin, "DTA_INC_")) {
      if (inserting) {
        field.SetValue(db::Value::FromTimestamp(now));
      } else {
        keep_old(field);
      }
    } else if (text::StartsWithIgnoreCase(origin, "DTA_ALT_")) {
      field.SetValue(inserting ? db::Value::Null() : db::Value::FromTimestamp(now));
    } else if (text::StartsWithIgnoreCase(origin, "LOGIN_INC_")) {
      if (inserting && payload != nullptr) {
        field.SetValue(db::Value::String(context_->LoggedUser()));
      } else {
        keep_old(field);
      }
    } else if (text::StartsWithIgnoreCase(origin, "LOGIN_ALT_")) {
      // The login is cleared on an insert, and also on an edit without a token payload, so the
      // previous editor is not left standing for a change made by someone unknown.
      field.SetValue(!inserting && payload != nullptr ? db::Value::String(context_->LoggedUser()) : db::Value::Null());
    }
  }
}

}  // namespace framework
