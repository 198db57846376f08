/*
 * Reads and writes one kind of record. Reads go to the list query; a write fills the current
 * record from JSON, checks it and hands it to the write pipeline, which applies it in a
 * transaction. SetupComponents has to run before the first write, since it attaches the pipeline
 * to the queries. Validation problems travel back as a Response, and a record is applied only
 * while that Response is valid; other failures are raised.
 */
#include "framework/service_base_cadastro.h"

#include "params/data_set_utils.h"
#include "platform/db/database_error.h"
#include "platform/json/data_set_json.h"
#include "platform/text/text.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;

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

}  // namespace

ServiceBaseCadastro::ServiceBaseCadastro(Key key, const data::ConnectionFactory& factory) : ServiceBase(key, factory) {
  QryCadastro().SetBeforePost([this](db::DataSet& data_set) { QryCadastroBeforePost(data_set); });
  AddComponent(list_query_);
}

Rows ServiceBaseCadastro::List(std::unique_ptr<ServiceBaseCadastro> service,
                               const std::map<std::string, std::string>& params) {
  service->ListAll(params, false);
  // Taken before the move, which leaves `service` null; the object itself stays at its address
  // under the new owner, so the reference holds.
  ListQuery& list = service->list_query_;
  return list.Stream(std::move(service));
}

Rows ServiceBaseCadastro::Read(std::unique_ptr<ServiceBaseCadastro> service, const std::string& codigo) {
  db::Query& record = service->GetById(codigo, true);
  return Rows(std::move(service), record);
}

void ServiceBaseCadastro::AddComponent(db::SchemaAdapter& schema_adapter) {
  if (schema_adapter_component_ == nullptr) schema_adapter_component_ = &schema_adapter;
}

void ServiceBaseCadastro::SetupComponents() {
  ServiceBase::SetupComponents();
  const Querys queries = Queries();
  for (db::Query* query : queries)
    write_pipeline_.Attach(*query);
  if (schema_adapter_component_ != nullptr) {
    write_pipeline_.SetSchemaAdapter(*schema_adapter_component_, queries, GetQueriesOutsideSchemaAdapter());
  }
}

void ServiceBaseCadastro::SetContext(std::shared_ptr<const ServiceBaseContext> context) {
  // The pipeline hears of a context only when there was none before, so a second call does not
  // rebuild its log. The base goes first because the pipeline reads the context back from the
  // service.
  const bool unbound = GetContext() == nullptr;
  ServiceBase::SetContext(std::move(context));
  if (unbound && GetContext() != nullptr) write_pipeline_.SetContext(*GetContext());
}

void ServiceBaseCadastro::SetConnection(db::Connection* connection, ServiceBaseCadastro* owner) {
  ServiceBase::SetConnection(connection);
  write_pipeline_.SetConnection(connection, owner != nullptr ? &owner->write_pipeline_ : nullptr);
}

Querys ServiceBaseCadastro::GetQueriesOutsideSchemaAdapter() {
  return {&QryRecordCount(), &QryPesquisa()};
}

Querys ServiceBaseCadastro::GetDetailQueriesWithoutKeyFilter() {
  return {};
}

std::vector<changelog::LogField> ServiceBaseCadastro::GetLogFields(db::DataSet&) {
  return {};
}

response::Response ServiceBaseCadastro::ValidateRequiredFields(db::Query& query) {
  return write_pipeline_.ValidateRequiredFields(query);
}

response::Response ServiceBaseCadastro::ValidateDelete() {
  return {};
}

db::Query& ServiceBaseCadastro::ListAll(const std::map<std::string, std::string>& params, bool open_data_set) {
  return list_query_.ListAll(params, open_data_set);
}

db::Query& ServiceBaseCadastro::GetById(const std::string& codigo, bool open_data_set) {
  return list_query_.GetById(codigo, open_data_set, GetDetailQueriesWithoutKeyFilter());
}

response::Response ServiceBaseCadastro::ApplyUpdates(const Querys& querys, db::SchemaAdapter* schema_adapter) {
  response::Response result = write_pipeline_.ApplyUpdates(querys, schema_adapter);
  // A transaction the pipeline started is already committed here; one that the caller opened, as
  // the array Append does, is still open, so the hook then runs before the commit.
  if (result.IsValid()) DoAfterApplyUpdates();
  return result;
}

response::Response ServiceBaseCadastro::ApplyRecord(db::Query& query) {
  db::SchemaAdapter* schema_adapter = write_pipeline_.GetSchemaAdapter();
  return schema_adapter != nullptr ? ApplyUpdates({}, schema_adapter) : ApplyUpdates({&query}, nullptr);
}

void ServiceBaseCadastro::EmptyDetailQueries(db::DataSet& data_set, Querys& querys) {
  for (db::DataSet* detail : data_set.Details()) {
    auto* query = dynamic_cast<db::Query*>(detail);
    if (!detail->Active()) {
      // In a module with a schema adapter, a closed detail that the adapter does not hold stays
      // closed, and its own details are skipped with it.
      if (write_pipeline_.GetSchemaAdapter() != nullptr && query != nullptr && query->GetSchemaAdapter() == nullptr)
        continue;
      if (query != nullptr) {
        AddCondition(*query, params::DataSetUtils::GetEmptySQL(*query));
        querys.push_back(query);
      }
    }
    // Descends through open details too, as a closed one may hang below them.
    EmptyDetailQueries(*detail, querys);
  }
}

response::Response ServiceBaseCadastro::AppendRecord(db::Query& query, const Json& object, const Callback& callback,
                                                     bool apply) {
  // The record and its details open empty, read together.
  Querys opening;
  // A query that is already open keeps its rows, so repeated calls with `apply` false pile up new
  // records for one later apply.
  if (!query.Active()) {
    query.Prepare();
    query.Sql().Add(params::DataSetUtils::GetEmptySQL(query));
    opening.push_back(&query);
  }
  EmptyDetailQueries(query, opening);
  db::Query::OpenTogether(opening);
  query.Append();
  // Values the callback sets come before the body, so a member of `object` for the same field can
  // replace them.
  if (callback) callback();
  response::Response result = FromBody([&] { json::LoadFromJsonObject(query, object); });
  if (result.IsValid()) result = ValidateRequiredFields(query);
  if (apply && result.IsValid()) result = ApplyRecord(query);
  return result;
}

response::Response ServiceBaseCadastro::UpdateRecord(db::Query& query, const Json& object) {
  // The record to change must be current already, for example after GetById with `open_data_set`
  // true; nothing here looks it up.
  response::Response result = FromBody([&] { json::MergeFromJsonObject(query, object); });
  if (result.IsValid()) result = ValidateRequiredFields(query);
  if (result.IsValid()) result = ApplyRecord(query);
  return result;
}

response::Response ServiceBaseCadastro::Append(const Json& object, const Callback& callback) {
  return AppendRecord(QryCadastro(), object, callback, true);
}

response::Response ServiceBaseCadastro::Append(const Json::array_t& array, const Callback& callback) {
  response::Response result;
  // False when the caller already has a transaction; then neither the commit nor the rollbacks
  // below run, and the caller ends it.
  const bool started = write_pipeline_.StartTransactionIfNone();
  try {
    for (size_t i = 0; i < array.size(); ++i) {
      if (!array[i].is_object()) {
        throw db::DatabaseError(db::ErrorKind::kConversion,
                                "O elemento " + std::to_string(i + 1) + " da lista não é um objeto JSON");
      }
      // Only the last element applies, and that apply writes them all: of three, the first two are
      // filled and checked, and the third sends the three together. An empty array applies nothing
      // and gives a valid response.
      response::Response element = AppendRecord(QryCadastro(), array[i], callback, i + 1 == array.size());
      if (element.HasMessages()) {
        result = std::move(element);
        break;
      }
    }
    // Inside the try, so that a rule the database checks only at commit is reported like the
    // others.
    if (started && result.IsValid()) GetConnection().Commit();
  } catch (const db::DatabaseError& error) {
    // Nothing of the array may stay, and the client hears why when its data broke a rule; any other failure is
    // raised as ApplyUpdates raises it.
    if (!error.BrokeARule()) {
      write_pipeline_.RollbackStarted(started);
      throw;
    }
    result.Error(text::IsBlank(error.what()) ? "Não foi possível incluir os registros." : error.what());
  } catch (...) {
    write_pipeline_.RollbackStarted(started);
    throw;
  }
  // ApplyUpdates joined this transaction and so left it open when it failed; the method that
  // started it has to end it.
  if (started && !result.IsValid() && GetConnection().InTransaction()) GetConnection().Rollback();
  return result;
}

response::Response ServiceBaseCadastro::Update(const Json& object) {
  return UpdateRecord(QryCadastro(), object);
}

response::Response ServiceBaseCadastro::Delete() {
  response::Response result = ValidateDelete();
  if (result.IsValid()) {
    // The record must be current. Its deletion goes through this query alone, even in a module
    // with a schema adapter.
    QryCadastro().Delete();
    result = ApplyUpdates({&QryCadastro()}, nullptr);
  }
  return result;
}

}  // namespace framework
