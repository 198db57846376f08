#include "framework/service_base_cadastro.h"

#include "params/data_set_utils.h"
#include "platform/db/database_error.h"
#include "platform/json/data_set_json.h"
#include "platform/text/text.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;

// The condition "<where or and> <key> = :<key>" for a statement's text.
std::string KeyCondition(std::string_view text, const std::string& key_name) {
  return std::string(params::DataSetUtils::WhereAnd(text)) + " " + key_name + " = :" + key_name;
}

}  // namespace

ServiceBaseCadastro::ServiceBaseCadastro(Key key, const data::ConnectionFactory& factory) : ServiceBase(key, factory) {
  qry_cadastro_.SetName("qryCadastro");
  qry_record_count_.SetName("qryRecordCount");
  qry_pesquisa_.SetName("qryPesquisa");
  qry_cadastro_.SetBeforePost([this](db::DataSet& data_set) { QryCadastroBeforePost(data_set); });
  qry_record_count_.Fetch().max_rows = 50;
  AddComponent(qry_cadastro_);
  AddComponent(qry_record_count_);
  AddComponent(qry_pesquisa_);
}

Querys ServiceBaseCadastro::GetQueriesOutsideSchemaAdapter() {
  Querys querys = ServiceBase::GetQueriesOutsideSchemaAdapter();
  querys.push_back(&qry_record_count_);
  querys.push_back(&qry_pesquisa_);
  return querys;
}

Querys ServiceBaseCadastro::GetDetailQueriesWithoutKeyFilter() {
  return ServiceBase::GetDetailQueriesWithoutKeyFilter();
}

db::Query& ServiceBaseCadastro::ListAll(const std::map<std::string, std::string>& params, bool open_data_set) {
  list_params_ = params;
  GetParamsHandler()
      .Query(qry_pesquisa_)
      .QueryParams(list_params_)
      .SetPagination(Factory().MaxPageRows())
      .HandlerParams();
  // The count's statement lists no column of the list: the list's name the columns and give their types.
  GetParamsHandler()
      .Query(qry_record_count_)
      .Columns(qry_pesquisa_)
      .QueryParams(list_params_)
      .HandlerParamsFields()
      .HandlerParamsCommands();
  if (open_data_set) qry_pesquisa_.Open();
  return qry_pesquisa_;
}

std::int64_t ServiceBaseCadastro::GetRecordCount() {
  if (IgnorarRecordCount()) return 0;
  if (!qry_record_count_.Active()) qry_record_count_.Open();
  return qry_record_count_.FieldByName("COUNT").AsLargeInt();
}

db::Query& ServiceBaseCadastro::GetById(const std::string& codigo, bool open_data_set) {
  const std::string key_name = GetKeyFieldName(qry_cadastro_);
  if (!qry_cadastro_.Active()) qry_cadastro_.Sql().Add(KeyCondition(qry_cadastro_.Sql().Text(), key_name));
  qry_cadastro_.Close();
  qry_cadastro_.ParamByName(key_name).SetValue(db::Value::String(codigo));
  // The record and its details are read together: every key is known before any of them runs.
  Querys opening{&qry_cadastro_};
  FilterDetailsByKey(qry_cadastro_, codigo, {}, opening);
  if (open_data_set) db::Query::OpenTogether(opening);
  return qry_cadastro_;
}

void ServiceBaseCadastro::FilterDetailsByKey(db::DataSet& data_set, const std::string& key_value,
                                             const std::string& key_name, Querys& querys) {
  const Querys unfiltered = GetDetailQueriesWithoutKeyFilter();
  for (db::DataSet* detail : data_set.Details()) {
    if (dynamic_cast<db::MemTable*>(detail) != nullptr) continue;
    std::string name = key_name;
    if (text::IsBlank(name) && !detail->DetailFields().empty()) name = detail->DetailFields().front();
    auto* query = dynamic_cast<db::Query*>(detail);
    if (query != nullptr && !query->Active() &&
        std::find(unfiltered.begin(), unfiltered.end(), query) == unfiltered.end()) {
      AddCondition(*query, KeyCondition(query->Sql().Text(), name));
      query->Close();
      query->ParamByName(name).SetValue(db::Value::String(key_value));
      querys.push_back(query);
    }
    FilterDetailsByKey(*detail, key_value, name, querys);
  }
}

response::Response ServiceBaseCadastro::Append(const Json& object, const Callback& callback) {
  return AppendRecord(qry_cadastro_, object, callback, true);
}

response::Response ServiceBaseCadastro::Append(const Json::array_t& array, const Callback& callback) {
  response::Response result;
  const bool started = StartTransactionIfNone();
  try {
    for (size_t i = 0; i < array.size(); ++i) {
      if (!array[i].is_object()) {
        throw db::DatabaseError(db::ErrorKind::kConversion,
                                "O elemento " + std::to_string(i + 1) + " da lista não é um objeto JSON");
      }
      response::Response element = AppendRecord(qry_cadastro_, array[i], callback, i + 1 == array.size());
      if (element.HasMessages()) {
        result = std::move(element);
        break;
      }
    }
    if (started && result.IsValid()) GetConnection().Commit();
  } catch (const db::DatabaseError& error) {
    // Nothing of the array may stay, and the client hears why when its data broke a rule; any other failure is
    // raised as ApplyUpdates raises it.
    if (!error.BrokeARule()) {
      RollbackStarted(started);
      throw;
    }
    result.Error(text::IsBlank(error.what()) ? "Não foi possível incluir os registros." : error.what());
  } catch (...) {
    RollbackStarted(started);
    throw;
  }
  if (started && !result.IsValid() && GetConnection().InTransaction()) GetConnection().Rollback();
  return result;
}

response::Response ServiceBaseCadastro::Update(const Json& object) {
  return UpdateRecord(qry_cadastro_, object);
}

response::Response ServiceBaseCadastro::Delete() {
  response::Response result = ValidateDelete();
  if (result.IsValid()) {
    qry_cadastro_.Delete();
    result = ApplyUpdates({&qry_cadastro_}, nullptr);
  }
  return result;
}

}  // namespace framework
