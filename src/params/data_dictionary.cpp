#include "params/data_dictionary.h"

#include <limits>

#include "data/data_set_factory.h"
#include "framework/response/blank.h"
#include "params/value_conversion.h"

namespace params {

std::string DataDictionary::CommandText(std::string_view sql, std::string_view command_id) {
  const auto id =
      ParseInteger(command_id, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& query = factory.NewQuery();
  query.Sql().Add(std::string(sql));
  query.ParamByName("id_fat").SetValue(db::Value::Integer(static_cast<std::int32_t>(id)));
  query.Open();
  return query.Eof() ? std::string() : query.Fields(0).AsString();
}

std::string DataDictionary::GetCommandSQL(std::string_view command_id) {
  if (framework::IsBlank(command_id)) return {};
  return CommandText("select fat.sql_fat from doc_filtro_atributo fat where fat.id_fat = :id_fat", command_id);
}

std::string DataDictionary::GetCommandAttribute(std::string_view command_id) {
  return CommandText(
      "select atr.nome_atr from doc_filtro_atributo fat "
      "join doc_dicionario_atributo atr on atr.id_atr = fat.id_atr_fat where fat.id_fat = :ID_FAT",
      command_id);
}

std::string DataDictionary::GetCommandDescription(std::string_view command_id) {
  return std::string(framework::Trim(
      CommandText("select fat.descricao_fat from doc_filtro_atributo fat where fat.id_fat = :id_fat", command_id)));
}

std::string DataDictionary::GetAttributeDescription(std::string_view attribute_name) {
  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& query = factory.NewQuery();
  query.Sql().Add(
      "select first 1 atr.descricao_atr from doc_dicionario_atributo atr where upper(atr.nome_atr) = upper(:nome_atr)");
  query.ParamByName("nome_atr").SetValue(db::Value::String(std::string(attribute_name)));
  query.Open();
  std::string description = query.Eof() ? std::string() : query.Fields(0).AsString();
  if (framework::IsBlank(description)) return std::string(attribute_name);
  return description;
}

}  // namespace params
