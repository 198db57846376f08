// How a register service writes: the audit columns filled before a row is posted, the required fields checked
// against the data dictionary, the change log collected while the cached updates are applied, and the apply itself
// in the connection's transaction (or one of its own), with the change log saved in the same transaction. The
// client's problems come back in an envelope; every other failure is raised.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "changelog/log_factory.h"
#include "data/connection_factory.h"
#include "framework/service_base_context.h"
#include "params/querys.h"
#include "platform/db/query.h"
#include "platform/db/schema_adapter.h"
#include "response/response.h"

namespace framework {

class ServiceBase;

class WritePipeline {
 public:
  // Extra values that update entries of a dataset carry in the change log.
  using LogFields = std::function<std::vector<changelog::LogField>(db::DataSet& data_set)>;

  // The writes of `service`, whose connection, context and clock they use; `get_log_fields` gives each update
  // entry its extra values.
  WritePipeline(ServiceBase& service, LogFields get_log_fields);
  WritePipeline(const WritePipeline&) = delete;
  WritePipeline& operator=(const WritePipeline&) = delete;
  ~WritePipeline();

  // Collects the change-log entries of `query`'s inserts, updates and deletions while it applies.
  void Attach(db::Query& query);
  // Applies the cached updates of `querys` but `outside` through `schema_adapter`, and logs the rows it inserts.
  void SetSchemaAdapter(db::SchemaAdapter& schema_adapter, const params::Querys& querys, const params::Querys& outside);
  db::SchemaAdapter* GetSchemaAdapter() const { return schema_adapter_; }
  // The caller's context: a token's claims switch the dictionary check and the change log on, signed by its user.
  void SetContext(const ServiceBaseContext& context);
  // Saves the change log on `connection` (none: on the service's); with `owner`, the owner's SaveLogs saves it too.
  void SetConnection(db::Connection* connection, WritePipeline* owner);

  // Before-post hook of record datasets: insert and change date and user.
  void FillAuditFields(db::DataSet& data_set);
  // Texts longer than their columns, and, with a token, the required fields of the data dictionary.
  response::Response ValidateRequiredFields(db::Query& query);
  // Applies the cached updates of `schema_adapter` (when given) and then of `querys`, with the change log, in
  // the connection's transaction or one of its own. Data that broke a rule of the schema (db::DatabaseError's
  // BrokeARule) is the client's: an error message of the result. Any other failure (the connection lost, the engine
  // failing) rolls its own transaction back and is raised, for the caller to answer as an unexpected error.
  response::Response ApplyUpdates(const params::Querys& querys, db::SchemaAdapter* schema_adapter);
  // Saves the change log; a row the log's table refuses is an error message, any other failure is raised.
  response::Response SaveLogs();
  // Raises the error of the first failed row, with the friendlier foreign-key text for deletions.
  void RaiseRowErrors(db::DataSet& data_set);
  // Starts a transaction unless one is active; true when it started one.
  bool StartTransactionIfNone();
  // After a failure: rolls back the transaction StartTransactionIfNone started (`started`), quietly, since the failure
  // is what the caller needs to hear and a lost connection has no transaction left anyway.
  void RollbackStarted(bool started);

 private:
  changelog::UserLog CreateUserLog() const;
  void UpdateRecordHook(db::DataSet& data_set, db::UpdateRequest request);
  void AfterApplyHook(db::DataSet& data_set);
  void SchemaAdapterHook(db::SchemaAdapter& schema_adapter, int errors);
  void ApplyQuery(db::Query& query);

  ServiceBase& service_;
  LogFields get_log_fields_;
  db::SchemaAdapter* schema_adapter_ = nullptr;
  std::unique_ptr<changelog::LogFactory> log_factory_;
  bool has_data_dictionary_ = false;
  std::vector<db::DataSet*> query_insert_log_;
  db::SchemaAdapter::AfterApplyHook old_schema_adapter_apply_updates_;
  std::vector<changelog::LogFactory*> list_log_factory_;
};

}  // namespace framework
