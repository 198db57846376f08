// The base of every service that keeps one kind of record: the list with filters, paging and a record count, the
// read by key with its details, and create, update and delete on the service base's flows. A concrete service
// gives the three queries their statements and fields, and adds its detail queries and schema adapter.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/service_base.h"

namespace framework {

class ServiceBaseCadastro : public ServiceBase {
 public:
  Querys GetQueriesOutsideSchemaAdapter() override;
  Querys GetDetailQueriesWithoutKeyFilter() override;

  virtual response::Response Delete();
  virtual response::Response Update(const nlohmann::ordered_json& object);
  virtual response::Response Append(const nlohmann::ordered_json& object, const Callback& callback = {});
  // Every element of `array` as one record, written together in one transaction: the first element that has
  // messages (or fails) leaves nothing stored.
  virtual response::Response Append(const nlohmann::ordered_json::array_t& array, const Callback& callback = {});
  // Prepares the search and count queries for the request's filters, ordering and page; opens the search query
  // when `open_data_set`.
  virtual db::Query& ListAll(const std::map<std::string, std::string>& params, bool open_data_set);
  virtual db::Query& GetById(const std::string& codigo, bool open_data_set);

  // The rows that the filters of the last ListAll select, without paging; 0 when the count is switched off.
  std::int64_t GetRecordCount();

  db::Query& QryCadastro() { return qry_cadastro_; }
  db::Query& QryPesquisa() { return qry_pesquisa_; }
  db::Query& QryRecordCount() { return qry_record_count_; }

 protected:
  ServiceBaseCadastro(Key key, const data::ConnectionFactory& factory);

  // Before-post hook of the register query.
  void QryCadastroBeforePost(db::DataSet& data_set) { FillAuditFields(data_set); }

 private:
  // Filters the details of `data_set` (and theirs) that are not open by the key value, and adds them to `querys`.
  void FilterDetailsByKey(db::DataSet& data_set, const std::string& key_value, const std::string& key_name,
                          Querys& querys);

  db::Query qry_cadastro_;
  db::Query qry_record_count_;
  db::Query qry_pesquisa_;
  // ListAll's parameters: the request handler consumes sort terms it applied from this copy.
  std::map<std::string, std::string> list_params_;
};

}  // namespace framework
