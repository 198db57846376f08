/*
 * Writes the pending changes of a service's queries and their change log as one unit. ApplyUpdates
 * opens a transaction unless one is open, applies the schema adapter and then the queries, and
 * saves the log before it commits. While rows are applied, the hooks set by Attach and
 * SetSchemaAdapter collect the log entries; they collect nothing until SetContext has built the
 * log for a caller with claims. A database error that broke a rule comes back as a message; any
 * other is raised after the rollback.
 */
#include "framework/write_pipeline.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "framework/service_base.h"
#include "params/data_dictionary.h"
#include "params/data_set_utils.h"
#include "params/required_field.h"
#include "platform/db/database_error.h"
#include "platform/db/local_time.h"
#include "platform/json/name_case.h"
#include "platform/text/text.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLogSaveError = "Não foi possível salvar o log de aleração. O seguinte erro ocorreu: ";
// An apply that failed must never read as a success, nor leave a blank line in the log, also when the failure came
// without a text or when no row says why it failed.
constexpr const char* kUnexplainedFailure =
    "Não foi possível gravar as alterações: o banco de dados não informou o motivo.";

// Text longer than its column would reach the database and come back as the engine's truncation error; the client
// hears which member and what the limit is instead.
void CheckTextLengths(db::DataSet& data_set, response::Response& result) {
  for (size_t i = 0; i < data_set.FieldCount(); ++i) {
    const db::Field& field = data_set.Fields(i);
    if (field.DataType() != db::FieldType::kString || field.Size() <= 0 || field.IsNull()) continue;
    // A text of exactly the size passes: with size 10, 10 characters are accepted and 11 give the
    // message. The loop then goes on, so later fields are checked too.
    if (text::CharacterCount(field.GetValue().AsString()) <= static_cast<size_t>(field.Size())) continue;
    const std::string member = json::MemberName(field.FieldName());
    result.Error("O campo " + member + " aceita no máximo " + std::to_string(field.Size()) + " caracteres.", member);
  }
}

bool Contains(const params::Querys& querys, const db::DataSet* data_set) {
  return std::find(querys.begin(), querys.end(), data_set) != querys.end();
}

void AddError(response::Response& response, std::string_view message) {
  response.Error(text::IsBlank(message) ? std::string_view(kUnexplainedFailure) : message);
}

}  // namespace

WritePipeline::WritePipeline(ServiceBase& service, LogFields get_log_fields)
    : service_(service), get_log_fields_(std::move(get_log_fields)) {}

WritePipeline::~WritePipeline() = default;

void WritePipeline::Attach(db::Query& query) {
  // A handler the query already has is kept. Its updates and deletions then get no entry here, and
  // AfterApplyHook finds nothing to do, since only UpdateRecordHook lists queries for it.
  if (!query.UpdateRecord()) {
    query.SetUpdateRecord(
        [this](db::DataSet& data_set, db::UpdateRequest request) { UpdateRecordHook(data_set, request); });
  }
  query.SetAfterApplyUpdates([this](db::DataSet& data_set, int) { AfterApplyHook(data_set); });
}

void WritePipeline::SetSchemaAdapter(db::SchemaAdapter& schema_adapter, const params::Querys& querys,
                                     const params::Querys& outside) {
  schema_adapter_ = &schema_adapter;
  // Read before it is replaced, so that SchemaAdapterHook can still call it. Call this once per
  // adapter: a second call would save this pipeline's own hook as the old one, which would then
  // call itself without end.
  old_schema_adapter_apply_updates_ = schema_adapter.AfterApplyUpdates();
  schema_adapter.SetAfterApplyUpdates(
      [this](db::SchemaAdapter& adapter, int errors) { SchemaAdapterHook(adapter, errors); });
  for (db::Query* query : querys) {
    if (!Contains(outside, query)) schema_adapter.Add(*query);
  }
}

void WritePipeline::SetContext(const ServiceBaseContext& context) {
  if (context.Payload() == nullptr) return;
  const auto log_data_base = changelog::LogImpl::New();
  // Without an insert statement no log is built, and has_data_dictionary_ is not set, which also
  // leaves out the required-field check and the friendlier text for refused deletions.
  if (text::IsBlank(log_data_base->SQLInsert())) return;
  list_log_factory_.clear();
  // A previous factory is destroyed here. An owner keeps a plain pointer to it, so SetContext has
  // to come before SetConnection with an owner.
  log_factory_ = std::make_unique<changelog::LogFactory>();
  log_factory_->SetLogDataBase(log_data_base)
      .SetDataDictionary(params::DataDictionary::New(service_.Factory()))
      .SetConnection(&service_.GetConnection())
      .SetUser(CreateUserLog());
  has_data_dictionary_ = true;
}

changelog::UserLog WritePipeline::CreateUserLog() const {
  changelog::UserLog user;
  const ServiceBaseContext* context = service_.GetContext();
  const Json* payload = context != nullptr ? context->Payload() : nullptr;
  if (payload == nullptr) return user;
  // A claim that is missing or not a text gives an empty text rather than an error. The log's user
  // comes from the claims alone, while FillAuditFields takes LoggedUser, which may be the
  // "x-username" header.
  const auto text = [payload](const char* name) {
    const auto member = payload->find(name);
    return member != payload->end() && member->is_string() ? member->get<std::string>() : std::string();
  };
  user.user_name = text("user");
  user.name = text("name");
  user.host_ip = text("x-hostip");
  user.host_name = text("x-hostname");
  user.host_user_name = text("x-hostusername");
  return user;
}

void WritePipeline::SetConnection(db::Connection* connection, WritePipeline* owner) {
  // A module's log is registered only when both sides have one. The owner does not own it, so this
  // pipeline must outlive the owner's saves.
  if (connection != nullptr && owner != nullptr && owner->log_factory_ != nullptr && log_factory_ != nullptr) {
    owner->list_log_factory_.push_back(log_factory_.get());
  }
  if (log_factory_ != nullptr) log_factory_->SetConnection(connection);
}

bool WritePipeline::StartTransactionIfNone() {
  db::Connection& connection = service_.GetConnection();
  // An open transaction belongs to whoever opened it; false tells the caller of this method not to
  // end it.
  if (connection.InTransaction()) return false;
  // Every failure in the service's own transaction ends it with a rollback, and nothing runs on the connection
  // between the failed statement and the rollback (the dictionary is read through a connection of its own).
  connection.StartTransaction(db::LockWait::kDefinition, db::StatementFailure::kAborts);
  return true;
}

void WritePipeline::RollbackStarted(bool started) {
  db::Connection& connection = service_.GetConnection();
  if (!started || !connection.InTransaction()) return;
  // Runs while another exception is being handled: letting this one out would hide the reason for
  // the first.
  try {
    connection.Rollback();
  } catch (const std::exception&) {
    // Nothing to add: the transaction is gone either way.
  }
}

response::Response WritePipeline::ValidateRequiredFields(db::Query& query) {
  response::Response result;
  CheckTextLengths(query, result);
  if (!has_data_dictionary_ || !result.IsValid()) return result;
  const std::string table =
      text::ToLowerLatin1(params::DataSetUtils::GetTableNameByQuery(query.Sql().Text(), query.UpdateTableName()));
  const auto dictionary = params::DataDictionary::New(service_.Factory());
  return params::RequiredField(*dictionary).Validate(query, table);
}

void WritePipeline::ApplyQuery(db::Query& query) {
  // A record still being edited is posted first, which for the register query also fills the audit
  // fields; only then are the pending updates counted in.
  if (query.State() == db::DataSetState::kEdit || query.State() == db::DataSetState::kInsert) query.Post();
  if (!query.UpdatesPending()) return;
  if (query.ApplyUpdates(0) > 0) {
    // Raises the error of the first failed row; the next statement is reached only when no row
    // carries one.
    RaiseRowErrors(query);
    throw db::DatabaseError(db::ErrorKind::kOther, kUnexplainedFailure);
  }
}

response::Response WritePipeline::ApplyUpdates(const params::Querys& querys, db::SchemaAdapter* schema_adapter) {
  response::Response result;
  bool started = false;
  db::Connection& connection = service_.GetConnection();
  try {
    started = StartTransactionIfNone();
    if (schema_adapter != nullptr && schema_adapter->ApplyUpdates(0) > 0) {
      for (db::DataSet* data_set : schema_adapter->DataSets())
        RaiseRowErrors(*data_set);
      throw db::DatabaseError(db::ErrorKind::kOther, kUnexplainedFailure);
    }
    for (db::Query* query : querys)
      ApplyQuery(*query);
    // Saved inside the transaction: when the log breaks a rule, the invalid result makes the
    // rollback below undo the data as well. A transaction the caller opened is left for the caller
    // to end.
    result = SaveLogs();
    if (started) {
      if (result.IsValid()) {
        connection.Commit();
      } else if (connection.InTransaction()) {
        connection.Rollback();
      }
    }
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

void WritePipeline::RaiseRowErrors(db::DataSet& data_set) {
  if (!data_set.Active()) return;
  // Its destructor puts the usual view of the rows back on every way out, including the throws
  // below.
  struct ResetFilter {
    db::DataSet& data_set;
    ~ResetFilter() { data_set.SetFilterChanges({.unmodified = true, .modified = true, .inserted = true}); }
  } reset{data_set};
  // Deleted rows are shown too; otherwise a refused deletion could not be found.
  data_set.SetFilterChanges(
      {.unmodified = false, .modified = true, .inserted = true, .deleted = true, .has_errors = true});
  for (data_set.First(); !data_set.Eof(); data_set.Next()) {
    const db::DatabaseError* error = data_set.RowError();
    if (error == nullptr) continue;
    // Only a deletion that a reference forbids gets the friendlier text, naming the referring table.
    if (has_data_dictionary_ && error->Kind() == db::ErrorKind::kForeignKeyViolation && !error->Table().empty() &&
        data_set.GetUpdateStatus() == db::UpdateStatus::kDeleted) {
      const std::string& object_name = error->Table();
      std::string name =
          params::DataDictionary::New(service_.Factory())->GetTableDescription(text::ToLowerLatin1(object_name));
      // A table without a description is named itself: "PEDIDO" is shown as "pedido".
      if (text::IsBlank(name)) name = object_name;
      throw error->WithMessage("Não é possível excluir este registro, pois ele está relacionado com a(o) \"" +
                               text::ToLowerLatin1(name) + "\" do sistema.");
    }
    throw *error;
  }
}

response::Response WritePipeline::SaveLogs() {
  response::Response result;
  try {
    // This pipeline's log goes first, then those of the modules that SetConnection registered; the
    // first failure stops the rest.
    if (log_factory_ != nullptr) log_factory_->Save();
    for (changelog::LogFactory* log_factory : list_log_factory_)
      log_factory->Save();
  } catch (const db::DatabaseError& error) {
    if (!error.BrokeARule()) throw;
    result.Error(std::string(kLogSaveError) + error.what());
  }
  return result;
}

void WritePipeline::UpdateRecordHook(db::DataSet& data_set, db::UpdateRequest request) {
  if (log_factory_ == nullptr) return;
  auto& query = dynamic_cast<db::Query&>(data_set);
  switch (request) {
    case db::UpdateRequest::kInsert:
      // An insert is only noted here, once per query however many rows it has; AfterApplyHook
      // makes the entry after the apply. A query in a schema adapter is left to SchemaAdapterHook.
      if (data_set.GetSchemaAdapter() == nullptr &&
          std::find(query_insert_log_.begin(), query_insert_log_.end(), &data_set) == query_insert_log_.end()) {
        query_insert_log_.push_back(&data_set);
      }
      break;
    case db::UpdateRequest::kUpdate: {
      const std::vector<changelog::LogField> fields = get_log_fields_(data_set);
      log_factory_->AddLog(changelog::ActionLog::kUpdate, service_.Now(), query, fields.empty() ? nullptr : &fields);
      break;
    }
    case db::UpdateRequest::kDelete:
      log_factory_->AddLog(changelog::ActionLog::kDelete, service_.Now(), query, nullptr);
      break;
  }
}

void WritePipeline::AfterApplyHook(db::DataSet& data_set) {
  const auto logged = std::find(query_insert_log_.begin(), query_insert_log_.end(), &data_set);
  if (logged == query_insert_log_.end()) return;
  // Once its entry is collected the query leaves the list, so a later apply does not log the insert again.
  query_insert_log_.erase(logged);
  if (log_factory_ != nullptr) {
    log_factory_->AddLog(changelog::ActionLog::kAppend, service_.Now(), dynamic_cast<db::Query&>(data_set), nullptr);
  }
}

void WritePipeline::SchemaAdapterHook(db::SchemaAdapter& schema_adapter, int errors) {
  if (old_schema_adapter_apply_updates_) old_schema_adapter_apply_updates_(schema_adapter, errors);
  if (log_factory_ == nullptr) return;
  for (db::DataSet* data_set : schema_adapter.DataSets()) {
    if (!data_set->Active()) continue;
    auto* query = dynamic_cast<db::Query*>(data_set);
    if (query == nullptr) continue;
    // Only inserted rows are visible to the loop, one entry each: two inserted rows and a changed
    // one give two entries, as the change is UpdateRecordHook's to log.
    data_set->SetFilterChanges({.unmodified = false, .modified = false, .inserted = true});
    for (data_set->First(); !data_set->Eof(); data_set->Next())
      log_factory_->AddLog(changelog::ActionLog::kAppend, service_.Now(), *query, nullptr);
    data_set->SetFilterChanges({.unmodified = true, .modified = true, .inserted = true});
  }
}

void WritePipeline::FillAuditFields(db::DataSet& data_set) {
  const bool inserting = data_set.State() == db::DataSetState::kInsert;
  const ServiceBaseContext* context = service_.GetContext();
  const bool has_claims = context != nullptr && context->Payload() != nullptr;
  // Puts the stored value back, so that a request body cannot change a creation time or user once
  // stored. A null old value leaves the field as it is.
  const auto keep_old = [](db::Field& field) {
    if (!field.OldValue().IsNull()) field.SetValue(field.OldValue());
  };
  const auto now = db::LocalTimestamp(service_.Now());
  for (size_t i = 0; i < data_set.FieldCount(); ++i) {
    db::Field& field = data_set.Fields(i);
    // The origin is preferred, so a field that carries another name in the query is still
    // recognized by its prefix.
    const std::string& origin = field.Origin().empty() ? field.FieldName() : field.Origin();
    // An insert by "ana" sets DTA_INC_ to now, LOGIN_INC_ to "ana" and both ALT fields to null; an
    // update by "rui" keeps stored INC values and sets DTA_ALT_ to now and LOGIN_ALT_ to "rui".
    if (text::StartsWithIgnoreCase(origin, "DTA_INC_")) {
      if (inserting) {
        field.SetValue(db::Value::FromTimestamp(now));
      } else {
        keep_old(field);
      }
    } else if (text::StartsWithIgnoreCase(origin, "DTA_ALT_")) {
      field.SetValue(inserting ? db::Value::Null() : db::Value::FromTimestamp(now));
    } else if (text::StartsWithIgnoreCase(origin, "LOGIN_INC_")) {
      if (inserting && has_claims) {
        // LoggedUser raises status::Invalid when the claims are there but name no user, so such an
        // insert fails before it reaches the database.
        field.SetValue(db::Value::String(context->LoggedUser()));
      } else {
        keep_old(field);
      }
    } else if (text::StartsWithIgnoreCase(origin, "LOGIN_ALT_")) {
      // Without claims an update clears this field, so the previous user's name does not stand
      // beside a new DTA_ALT_ time.
      field.SetValue(!inserting && has_claims ? db::Value::String(context->LoggedUser()) : db::Value::Null());
    }
  }
}

}  // namespace framework
