// What a service of one kind of record reads: the search query of a list with the request's filters, ordering and
// page, the count of the rows those filters select, and the record query read by its key with its details. The
// register services and the read-only ones hold one each; the service registers its queries (AddComponent) and gives
// them their statements.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/rows.h"
#include "params/querys.h"
#include "platform/db/query.h"

namespace framework {

class ServiceBase;

// Adds a condition to a statement: to its "filters" macro when it has one, else as a line of its own.
void AddCondition(db::Query& query, const std::string& condition);

class ListQuery {
 public:
  // The list of `service`, whose request parameters and params handler it uses.
  explicit ListQuery(ServiceBase& service);
  ListQuery(const ListQuery&) = delete;
  ListQuery& operator=(const ListQuery&) = delete;

  // Prepares the search and count queries for the request's filters, ordering and page; opens the search query
  // when `open_data_set`.
  db::Query& ListAll(const std::map<std::string, std::string>& params, bool open_data_set);
  // The rows that the filters of the last ListAll select, without paging; 0 when the count is switched off.
  std::int64_t GetRecordCount();
  // Filters the record query by `codigo` and its details (but `unfiltered`) by the same key, and opens them together
  // when `open_data_set`.
  db::Query& GetById(const std::string& codigo, bool open_data_set, const params::Querys& unfiltered);
  // The search query as ListAll prepared it, opened to be read once, batch by batch, with its count: the rows own
  // `owner`, the service this list belongs to, and with it the connection and its transaction.
  Rows Stream(std::unique_ptr<ServiceBase> owner);

  db::Query& QryCadastro() { return qry_cadastro_; }
  db::Query& QryPesquisa() { return qry_pesquisa_; }
  db::Query& QryRecordCount() { return qry_record_count_; }

  static std::string GetKeyFieldName(const db::DataSet& data_set);

 private:
  // Filters the details of `data_set` (and theirs) that are not open by the key value, and adds them to `querys`.
  static void FilterDetailsByKey(db::DataSet& data_set, const std::string& key_value, const std::string& key_name,
                                 const params::Querys& unfiltered, params::Querys& querys);

  ServiceBase& service_;
  db::Query qry_cadastro_;
  db::Query qry_record_count_;
  db::Query qry_pesquisa_;
  // ListAll's parameters: the request handler consumes sort terms it applied from this copy.
  std::map<std::string, std::string> list_params_;
};

}  // namespace framework
