// The base of every service that keeps one kind of record: the list with filters, paging and a record count, and
// the read by key with its details (its ListQuery), and create, update and delete through its WritePipeline. A
// concrete service gives the three queries their statements and fields, and adds its detail queries and schema
// adapter.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/list_query.h"
#include "framework/rows.h"
#include "framework/service_base.h"
#include "framework/write_pipeline.h"

namespace framework {

class ServiceBaseCadastro : public ServiceBase {
 public:
  // Runs after a new record has been appended and before the JSON body fills it.
  using Callback = std::function<void()>;

  // The rows of ListAll for `params`, to be read once while they are written, with their count; they own `service`.
  static Rows List(std::unique_ptr<ServiceBaseCadastro> service, const std::map<std::string, std::string>& params);
  // The record of key `codigo` as GetById reads it, with its details; the rows own `service`.
  static Rows Read(std::unique_ptr<ServiceBaseCadastro> service, const std::string& codigo);

  void SetContext(std::shared_ptr<const ServiceBaseContext> context) override;
  // Works on another connection, as ServiceBase::SetConnection; with `owner`, the owner's SaveLogs also saves this
  // module's change log.
  void SetConnection(db::Connection* connection, ServiceBaseCadastro* owner = nullptr);

  // The queries that the schema adapter does not write: the list's and the count's.
  virtual Querys GetQueriesOutsideSchemaAdapter();
  // Details that GetById opens without the record's key; none by default.
  virtual Querys GetDetailQueriesWithoutKeyFilter();
  // Extra values that update entries of `data_set` carry; none by default.
  virtual std::vector<changelog::LogField> GetLogFields(db::DataSet& data_set);
  // The checks of a record before it is applied: WritePipeline::ValidateRequiredFields by default.
  virtual response::Response ValidateRequiredFields(db::Query& query);
  // A service may veto deletions here; none by default.
  virtual response::Response ValidateDelete();
  // Called after every successful apply; does nothing by default.
  virtual void DoAfterApplyUpdates() {}

  virtual response::Response Delete();
  virtual response::Response Update(const nlohmann::ordered_json& object);
  virtual response::Response Append(const nlohmann::ordered_json& object, const Callback& callback = {});
  // Every element of `array` as one record, written together in one transaction: the first element that has
  // messages (or fails) leaves nothing stored.
  virtual response::Response Append(const nlohmann::ordered_json::array_t& array, const Callback& callback = {});
  // See ListQuery::ListAll.
  virtual db::Query& ListAll(const std::map<std::string, std::string>& params, bool open_data_set);
  // See ListQuery::GetById; the details but GetDetailQueriesWithoutKeyFilter are read by the same key.
  virtual db::Query& GetById(const std::string& codigo, bool open_data_set);
  // See ListQuery::GetRecordCount.
  std::int64_t GetRecordCount() { return list_query_.GetRecordCount(); }
  // WritePipeline::ApplyUpdates, then DoAfterApplyUpdates when it succeeded.
  response::Response ApplyUpdates(const Querys& querys, db::SchemaAdapter* schema_adapter);

  db::Query& QryCadastro() { return list_query_.QryCadastro(); }
  db::Query& QryPesquisa() { return list_query_.QryPesquisa(); }
  db::Query& QryRecordCount() { return list_query_.QryRecordCount(); }

 protected:
  ServiceBaseCadastro(Key key, const data::ConnectionFactory& factory);

  using ServiceBase::AddComponent;
  // The module's schema adapter: the first one registered writes the queries but GetQueriesOutsideSchemaAdapter.
  void AddComponent(db::SchemaAdapter& schema_adapter);
  void SetupComponents() override;

  // Appends a record to `query` filled from `object` and, when `apply`, applies it.
  response::Response AppendRecord(db::Query& query, const nlohmann::ordered_json& object, const Callback& callback,
                                  bool apply);
  // Merges `object` into the current record of `query` and applies it.
  response::Response UpdateRecord(db::Query& query, const nlohmann::ordered_json& object);
  // Before-post hook of the register query.
  void QryCadastroBeforePost(db::DataSet& data_set) { write_pipeline_.FillAuditFields(data_set); }

 private:
  // Gives the details of `data_set` (and theirs) that are not open the condition that selects no row, and adds
  // them to `querys`, to be opened together.
  void EmptyDetailQueries(db::DataSet& data_set, Querys& querys);
  // The module's writes: through the schema adapter when it has one, else `query`'s alone.
  response::Response ApplyRecord(db::Query& query);

  ListQuery list_query_{*this};
  WritePipeline write_pipeline_{*this, [this](db::DataSet& data_set) { return GetLogFields(data_set); }};
  db::SchemaAdapter* schema_adapter_component_ = nullptr;
};

}  // namespace framework
