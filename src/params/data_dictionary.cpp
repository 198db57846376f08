/*
 * Reads the dictionary tables through one connection that the object owns. Methods that return a
 * single value go through FirstValue, which opens a query, takes one field and drops the query;
 * methods that return rows hand the open query to the caller. Both ways lead through OpenQuery,
 * where values are bound as parameters and do not become part of the SQL text. Results are not
 * cached, so a change in the dictionary can be seen by the next call.
 */
#include "params/data_dictionary.h"

#include <limits>

#include "data/data_set_factory.h"
#include "params/value_conversion.h"
#include "platform/text/text.h"

namespace params {
namespace {

db::Value StringValue(std::string_view text) {
  return db::Value::String(std::string(text));
}

// A blank description stands for the attribute's own name.
std::string DescriptionOr(const db::Value& description, std::string_view attribute_name) {
  // A missing row and a null description both arrive here as null and read as empty text, so both
  // end in the attribute's name.
  const std::string text = description.AsString();
  return text::IsBlank(text) ? std::string(attribute_name) : text;
}

}  // namespace

std::unique_ptr<DataDictionary> DataDictionary::New(const data::ConnectionFactory& factory) {
  return std::make_unique<DataDictionary>(factory.Fluxo().NewConnection());
}

// Each binding name must occur in the statement as a parameter, and the values are set before the
// query is opened. The query runs on connection_, so the dictionary must outlive the queries it
// returns.
std::unique_ptr<db::Query> DataDictionary::OpenQuery(std::string_view sql, std::initializer_list<Binding> bindings) {
  auto query = data::DataSetFactory::GetInstance(connection_.get()).NewUnownedQuery();
  query->Sql().Add(std::string(sql));
  for (const auto& [name, value] : bindings)
    query->ParamByName(name).SetValue(value);
  query->Open();
  return query;
}

// A missing row and a null in the first column give the same result, so callers cannot tell them
// apart. The value is taken out before the query is destroyed on return.
db::Value DataDictionary::FirstValue(std::string_view sql, std::initializer_list<Binding> bindings) {
  const auto query = OpenQuery(sql, bindings);
  return query->Eof() ? db::Value::Null() : query->Fields(0).GetValue();
}

// Only the stored name is lower-cased by the SQL: an argument "Cliente" matches nothing and gives
// 0, while "cliente" finds a table stored as "CLIENTE".
std::int32_t DataDictionary::GetTableId(std::string_view table_name) {
  return FirstValue("select tbl.id_tbl from doc_dicionario_tabela tbl where lower(tbl.nome_tbl) = :nome_tbl",
                    {{"nome_tbl", StringValue(table_name)}})
      .AsInteger();
}

// First means the lowest id_atr. If that attribute is named "nome_atr", the suffix is "atr".
std::string DataDictionary::GetTableSuffix(std::int32_t table_id) {
  return FirstValue(
             "select right(atr.nome_atr, 3) from doc_dicionario_atributo atr "
             "where atr.id_tbl_atr = :id_tbl_atr order by atr.id_atr fetch first 1 rows only",
             {{"id_tbl_atr", db::Value::Integer(table_id)}})
      .AsString();
}

std::string DataDictionary::GetTableDescription(std::string_view table_name) {
  return FirstValue("select tbl.descricao_tbl from doc_dicionario_tabela tbl where lower(tbl.nome_tbl) = :nome_tbl",
                    {{"nome_tbl", StringValue(table_name)}})
      .AsString();
}

// Unlike GetTableId, this does not change the case of the stored names, so both arguments must be
// spelled as the dictionary has them.
std::int32_t DataDictionary::GetAttributeId(std::string_view attribute_name, std::string_view table_name) {
  return FirstValue(
             "select atr.id_atr from doc_dicionario_atributo atr "
             "join doc_dicionario_tabela tbl on tbl.id_tbl = atr.id_tbl_atr "
             "where atr.nome_atr = :nome_atr and tbl.nome_tbl = :nome_tbl",
             {{"nome_atr", StringValue(attribute_name)}, {"nome_tbl", StringValue(table_name)}})
      .AsInteger();
}

// The inner joins drop a rule whose attribute or table is not in the dictionary.
std::unique_ptr<db::Query> DataDictionary::GetRequiredAttributes(std::string_view table_name) {
  auto query = OpenQuery(
      "select aob.mensagem_aob, aob.id_atr_aob, atr.nome_atr, tbl.descricao_tbl, aob.permite_zero_aob "
      "from doc_atributo_obrigatorio aob "
      "join doc_dicionario_atributo atr on atr.id_atr = aob.id_atr_aob "
      "join doc_dicionario_tabela tbl on tbl.id_tbl = atr.id_tbl_atr "
      "where tbl.nome_tbl = :nome_tbl order by aob.id_aob",
      {{"nome_tbl", StringValue(table_name)}});
  // Going to the last row makes the query read all of them. A caller that walks the rules must
  // first go back to the start, or it sees just the last one.
  query->Last();
  return query;
}

// Only an exact "S" counts: an unknown table, a null flag or a lower-case "s" gives false.
bool DataDictionary::IsRegistrationRequired(std::string_view table_name) {
  return FirstValue(
             "select tbl.cadastro_obrigatorio_tbl from doc_dicionario_tabela tbl "
             "where lower(tbl.nome_tbl) = :nome_tbl",
             {{"nome_tbl", StringValue(table_name)}})
             .AsString() == "S";
}

// Two attributes are involved: attribute_id is the one the rule makes required (id_atr_aob), while
// nome_atr names the one whose value the condition tests (id_atr_aof).
std::unique_ptr<db::Query> DataDictionary::GetRequiredConditions(std::int32_t attribute_id) {
  return OpenQuery(
      "select aof.id_aof, aof.id_aob_aof, aof.id_atr_aof, aof.tipo_flag_aof, aof.valor_aof, aof.login_inc_aof, "
      "aof.dta_inc_aof, aof.login_alt_aof, aof.dta_alt_aof, atr.nome_atr "
      "from doc_atributo_obrigatorio_flag aof "
      "join doc_atributo_obrigatorio aob on aob.id_aob = aof.id_aob_aof "
      "join doc_dicionario_atributo atr on atr.id_atr = aof.id_atr_aof "
      "where aob.id_atr_aob = :id_atr_aob order by aof.id_aof",
      {{"id_atr_aob", db::Value::Integer(attribute_id)}});
}

std::string DataDictionary::GetAttributeDescription(std::string_view table_name, std::string_view attribute_name) {
  return DescriptionOr(FirstValue("select atr.descricao_atr from doc_dicionario_atributo atr "
                                  "join doc_dicionario_tabela tbl on tbl.id_tbl = atr.id_tbl_atr "
                                  "where tbl.nome_tbl = :nome_tbl and atr.nome_atr = :nome_atr",
                                  {{"nome_tbl", StringValue(table_name)}, {"nome_atr", StringValue(attribute_name)}}),
                       attribute_name);
}

// The same name may occur in several tables; ordering by id_atr makes the choice repeatable. Use
// the overload with a table name when the table matters.
std::string DataDictionary::GetAttributeDescription(std::string_view attribute_name) {
  return DescriptionOr(FirstValue("select atr.descricao_atr from doc_dicionario_atributo atr "
                                  "where upper(atr.nome_atr) = upper(:nome_atr) order by atr.id_atr "
                                  "fetch first 1 rows only",
                                  {{"nome_atr", StringValue(attribute_name)}}),
                       attribute_name);
}

// The name is compared exactly here, unlike in the description lookup above, and the lowest id_atr
// wins among equal names.
std::string DataDictionary::GetEnumName(std::string_view attribute_name) {
  return FirstValue(
             "select atr.nome_enum_atr from doc_dicionario_atributo atr "
             "where atr.nome_atr = :nome_atr order by atr.id_atr fetch first 1 rows only",
             {{"nome_atr", StringValue(attribute_name)}})
      .AsString();
}

// The statement must have the parameter id_fat and select the wanted text as its first column. The
// limits given to ParseInteger are those of a 32-bit integer, so the cast below cannot cut a
// value: 3000000000 is outside them.
std::string DataDictionary::CommandText(std::string_view sql, std::string_view command_id) {
  const auto id =
      ParseInteger(command_id, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  return FirstValue(sql, {{"id_fat", db::Value::Integer(static_cast<std::int32_t>(id))}}).AsString();
}

// Only this command lookup answers a blank id itself; the two below pass it on to ParseInteger.
std::string DataDictionary::GetCommandSQL(std::string_view command_id) {
  if (text::IsBlank(command_id)) return {};
  return CommandText("select fat.sql_fat from doc_filtro_atributo fat where fat.id_fat = :id_fat", command_id);
}

std::string DataDictionary::GetCommandAttribute(std::string_view command_id) {
  return CommandText(
      "select atr.nome_atr from doc_filtro_atributo fat "
      "join doc_dicionario_atributo atr on atr.id_atr = fat.id_atr_fat where fat.id_fat = :ID_FAT",
      command_id);
}

// The returned string is built within the same expression, while the text given to Trim still
// exists.
std::string DataDictionary::GetCommandDescription(std::string_view command_id) {
  return std::string(text::Trim(
      CommandText("select fat.descricao_fat from doc_filtro_atributo fat where fat.id_fat = :id_fat", command_id)));
}

// A table without attributes, or an unknown id, gives an open query with no rows.
std::unique_ptr<db::Query> DataDictionary::GetAttributes(std::int32_t table_id) {
  return OpenQuery(
      "select atr.id_atr, atr.id_tbl_atr, atr.nome_atr, atr.descricao_atr, atr.metodo_pesquisa_atr, "
      "atr.mascara_atr, atr.tipo_atr, atr.nome_enum_atr, atr.visivel_alteracao_lote_atr, atr.qtd_zero_esquerda_atr "
      "from doc_dicionario_atributo atr where atr.id_tbl_atr = :id_tbl_atr order by atr.id_atr",
      {{"id_tbl_atr", db::Value::Integer(table_id)}});
}

// The left join keeps a table that has no attributes. Sorting by id_tbl first keeps each table's
// rows together, so a caller that wants one table can stop when ID_TBL changes.
std::unique_ptr<db::Query> DataDictionary::GetTableAttributes(std::string_view table_name) {
  return OpenQuery(
      "select tbl.id_tbl, atr.nome_atr, atr.descricao_atr from doc_dicionario_tabela tbl "
      "left join doc_dicionario_atributo atr on atr.id_tbl_atr = tbl.id_tbl "
      "where lower(tbl.nome_tbl) = :nome_tbl order by tbl.id_tbl, atr.id_atr",
      {{"nome_tbl", StringValue(table_name)}});
}

}  // namespace params
