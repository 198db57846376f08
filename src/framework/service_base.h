// The base of every service: one module per request, owning its datasets and one pooled connection of the
// schedule database, bound to the request's context. It gives every dataset the same setup, loads JSON into the
// datasets, fills the audit columns, checks required fields against the data dictionary, and applies the cached
// changes together with their change-log rows in one transaction, reporting the client's problems in an envelope.
//
// A service declares its datasets as members and registers them with AddComponent in its constructor; Create
// builds it, sets the components up and binds the context, which is the only way to get one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "changelog/log_factory.h"
#include "data/connection_factory.h"
#include "data/provider_connection.h"
#include "framework/service_base_context.h"
#include "params/data_dictionary.h"
#include "params/params_handler.h"
#include "params/querys.h"
#include "platform/clock/clock.h"
#include "platform/db/mem_table.h"
#include "platform/db/query.h"
#include "platform/db/schema_adapter.h"
#include "response/response.h"

namespace framework {

using Querys = params::Querys;

class ServiceBase : public data::ProviderConnection {
 public:
  // Only Create makes services: a service's constructor takes a Key, which nothing else can make.
  class Key {
    friend class ServiceBase;
    Key() = default;
  };
  // Runs after a new record has been appended and before the JSON body fills it.
  using Callback = std::function<void()>;

  // A service of type S on the factory's connections, set up and bound to `context` (which may be null).
  template <typename S, typename... Args>
  static std::unique_ptr<S> Create(const data::ConnectionFactory& factory,
                                   std::shared_ptr<const ServiceBaseContext> context, Args&&... args) {
    auto service = std::make_unique<S>(Key{}, factory, std::forward<Args>(args)...);
    service->SetupComponents();
    service->SetContext(std::move(context));
    return service;
  }

  ~ServiceBase() override;

  virtual Querys GetQueriesOutsideSchemaAdapter();
  // Extra values that update entries of `data_set` carry; none by default.
  virtual std::vector<changelog::LogField> GetLogFields(db::DataSet& data_set);
  // Saves the change log; a row the log's table refuses is an error message, any other failure is raised.
  virtual response::Response SaveLogs();
  virtual response::Response ValidateRequiredFields(db::Query& query);
  // A service may veto deletions here; none by default.
  virtual response::Response ValidateDelete();
  // Applies the cached updates of `schema_adapter` (when given) and then of `querys`, with the change log, in
  // the connection's transaction or one of its own. Data that broke a rule of the schema (db::DatabaseError's
  // BrokeARule) is the client's: an error message of the result. Any other failure (the connection lost, the engine
  // failing) rolls its own transaction back and is raised, for the caller to answer as an unexpected error.
  virtual response::Response ApplyUpdates(const Querys& querys, db::SchemaAdapter* schema_adapter);
  response::Response ApplyUpdates(db::SchemaAdapter* schema_adapter) { return ApplyUpdates({}, schema_adapter); }
  virtual Querys GetDetailQueriesWithoutKeyFilter();
  // Called after every successful apply; does nothing by default.
  virtual void DoAfterApplyUpdates() {}
  // Binds the request context; only the first non-null context counts.
  void SetContext(std::shared_ptr<const ServiceBaseContext> context);

  // "bearer <token>" of the caller, for calls to other services.
  std::string GetAccessToken() const;
  db::Connection& GetConnection();
  const ServiceBaseContext* GetContext() const { return context_.get(); }
  // True when the query parameter "ignore-recordcount" is "S" in any case.
  bool IgnorarRecordCount() const;
  // Works on another connection (not owned): the caller's or another service's, whose transaction then holds
  // this module's writes and whose SaveLogs also saves this module's change log.
  void SetConnection(db::Connection* connection, ServiceBase* owner = nullptr);
  void SetSchemaAdapter(db::SchemaAdapter* schema_adapter);

  const std::map<std::string, std::string>& QueryParams() const { return query_params_; }
  int Exercicio() const { return exercicio_; }
  // Audit columns and change-log entries take their moments from this clock.
  void SetClock(const clocks::Clock& clock) { clock_ = &clock; }

 protected:
  ServiceBase(Key key, const data::ConnectionFactory& factory);

  // Components in declaration order; the setup visits them in this order.
  void AddComponent(db::Query& query);
  void AddComponent(db::MemTable& mem_table);
  void AddComponent(db::SchemaAdapter& schema_adapter);

  // Appends a record to `query` filled from `object` and, when `apply`, applies it.
  response::Response AppendRecord(db::Query& query, const nlohmann::ordered_json& object, const Callback& callback,
                                  bool apply);
  // Merges `object` into the current record of `query` and applies it.
  response::Response UpdateRecord(db::Query& query, const nlohmann::ordered_json& object);
  // Before-post hook of record datasets: insert and change date and user.
  void FillAuditFields(db::DataSet& data_set);
  // Gives the details of `data_set` (and theirs) that are not open the condition that selects no row, and adds
  // them to `querys`, to be opened together.
  void EmptyDetailQueries(db::DataSet& data_set, Querys& querys);
  // Raises the error of the first failed row, with the friendlier foreign-key text for deletions.
  void RaiseRowErrors(db::DataSet& data_set);
  static std::string GetKeyFieldName(const db::DataSet& data_set);
  // Adds a condition to a statement: to its "filters" macro when it has one, else as a line of its own.
  static void AddCondition(db::Query& query, const std::string& condition);
  changelog::UserLog CreateUserLog() const;
  // Starts a transaction unless one is active; true when it started one.
  bool StartTransactionIfNone();
  // After a failure: rolls back the transaction StartTransactionIfNone started (`started`), quietly, since the failure
  // is what the caller needs to hear and a lost connection has no transaction left anyway.
  void RollbackStarted(bool started);

  params::ParamsHandler& GetParamsHandler() { return params_handler_; }
  db::SchemaAdapter* GetSchemaAdapter() const { return schema_adapter_; }
  const data::ConnectionFactory& Factory() const { return factory_; }
  // The query components of the module, in declaration order.
  Querys Queries() const;

 private:
  using Component = std::variant<db::Query*, db::MemTable*, db::SchemaAdapter*>;

  void SetupComponents();
  void SetupQuery(db::Query& query);
  void UpdateRecordHook(db::DataSet& data_set, db::UpdateRequest request);
  void AfterApplyHook(db::DataSet& data_set);
  void SchemaAdapterHook(db::SchemaAdapter& schema_adapter, int errors);
  void ApplyQuery(db::Query& query);
  std::chrono::system_clock::time_point Now() const { return clock_->Now(); }

  const data::ConnectionFactory& factory_;
  std::map<std::string, std::string> query_params_;
  db::Connection* connection_ = nullptr;
  db::SchemaAdapter* schema_adapter_ = nullptr;
  std::unique_ptr<changelog::LogFactory> log_factory_;
  params::ParamsHandler params_handler_;
  std::shared_ptr<const ServiceBaseContext> context_;
  bool has_data_dictionary_ = false;
  int exercicio_ = 0;
  std::vector<db::DataSet*> query_insert_log_;
  db::SchemaAdapter::AfterApplyHook old_schema_adapter_apply_updates_;
  std::vector<changelog::LogFactory*> list_log_factory_;
  std::vector<Component> components_;
  const clocks::Clock* clock_ = &clocks::RealClock();
};

}  // namespace framework
