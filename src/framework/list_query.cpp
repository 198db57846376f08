/*
 * Prepares and opens a service's three queries: the paged list, its count and the single record
 * with its details. ListAll applies one set of request parameters to both list and count, which
 * Stream or GetRecordCount then read. GetById narrows the record and its tree of details by one
 * key value before opening them as a group.
 */
#include "framework/list_query.h"

#include <algorithm>

#include "framework/service_base.h"
#include "params/data_set_utils.h"
#include "platform/db/mem_table.h"
#include "platform/text/text.h"

namespace framework {
namespace {

// The condition "<where or and> <key> = :<key>" for a statement's text.
std::string KeyCondition(std::string_view text, const std::string& key_name) {
  // For a text without conditions and the key id_age this gives "where id_age = :id_age".
  return std::string(params::DataSetUtils::WhereAnd(text)) + " " + key_name + " = :" + key_name;
}

}  // namespace

void AddCondition(db::Query& query, const std::string& condition) {
  if (db::Macro* filters = query.FindMacro("filters")) {
    // Appending keeps the conditions set before, wherever the macro stands in the statement;
    // without the macro the condition becomes the last line.
    filters->SetValue(filters->GetValue() + " " + condition);
  } else {
    query.Sql().Add(condition);
  }
}

ListQuery::ListQuery(ServiceBase& service) : service_(service) {
  qry_cadastro_.SetName("qryCadastro");
  qry_record_count_.SetName("qryRecordCount");
  qry_pesquisa_.SetName("qryPesquisa");
  qry_record_count_.Fetch().max_rows = 50;
}

db::Query& ListQuery::ListAll(const std::map<std::string, std::string>& params, bool open_data_set) {
  list_params_ = params;
  service_.GetParamsHandler()
      .Query(qry_pesquisa_)
      .QueryParams(list_params_)
      .SetPagination(service_.Factory().MaxPageRows())
      .HandlerParams();
  // The count's statement lists no column of the list: the list's name the columns and give their types.
  service_.GetParamsHandler()
      .Query(qry_record_count_)
      .Columns(qry_pesquisa_)
      .QueryParams(list_params_)
      .HandlerParamsFields()
      .HandlerParamsCommands();
  if (open_data_set) qry_pesquisa_.Open();
  return qry_pesquisa_;
}

std::int64_t ListQuery::GetRecordCount() {
  if (service_.IgnorarRecordCount()) return 0;
  // The count runs once and is read again while its query stays open.
  if (!qry_record_count_.Active()) qry_record_count_.Open();
  return qry_record_count_.FieldByName("COUNT").AsLargeInt();
}

Rows ListQuery::Stream(std::unique_ptr<ServiceBase> owner) {
  // The fetch options have to be set before Open, which starts the reading under them.
  qry_pesquisa_.Fetch().mode = db::FetchMode::kOnDemand;
  qry_pesquisa_.Fetch().unidirectional = true;
  qry_pesquisa_.Open();
  const std::int64_t records = GetRecordCount();
  return Rows(std::move(owner), qry_pesquisa_, records);
}

std::string ListQuery::GetKeyFieldName(const db::DataSet& data_set) {
  return params::DataSetUtils::GetKeyField(data_set);
}

db::Query& ListQuery::GetById(const std::string& codigo, bool open_data_set, const params::Querys& unfiltered) {
  const std::string key_name = GetKeyFieldName(qry_cadastro_);
  // An open query already carries the condition from an earlier call, so only its parameter
  // changes; adding it again would repeat it in the text.
  if (!qry_cadastro_.Active()) qry_cadastro_.Sql().Add(KeyCondition(qry_cadastro_.Sql().Text(), key_name));
  qry_cadastro_.Close();
  qry_cadastro_.ParamByName(key_name).SetValue(db::Value::String(codigo));
  // The record and its details are read together: every key is known before any of them runs.
  params::Querys opening{&qry_cadastro_};
  // The empty key name lets each first-level detail use its own link field.
  FilterDetailsByKey(qry_cadastro_, codigo, {}, unfiltered, opening);
  if (open_data_set) db::Query::OpenTogether(opening);
  return qry_cadastro_;
}

void ListQuery::FilterDetailsByKey(db::DataSet& data_set, const std::string& key_value, const std::string& key_name,
                                   const params::Querys& unfiltered, params::Querys& querys) {
  for (db::DataSet* detail : data_set.Details()) {
    // A memory table is passed over together with the details beneath it.
    if (dynamic_cast<db::MemTable*>(detail) != nullptr) continue;
    std::string name = key_name;
    // A name found here is handed down, so deeper levels filter on the same field name and key
    // value as their first-level ancestor.
    if (text::IsBlank(name) && !detail->DetailFields().empty()) name = detail->DetailFields().front();
    auto* query = dynamic_cast<db::Query*>(detail);
    // A detail that is open or listed in `unfiltered` is neither conditioned nor queued for
    // opening, yet its own details are still visited below.
    if (query != nullptr && !query->Active() &&
        std::find(unfiltered.begin(), unfiltered.end(), query) == unfiltered.end()) {
      AddCondition(*query, KeyCondition(query->Sql().Text(), name));
      query->Close();
      query->ParamByName(name).SetValue(db::Value::String(key_value));
      querys.push_back(query);
    }
    FilterDetailsByKey(*detail, key_value, name, unfiltered, querys);
  }
}

}  // namespace framework
