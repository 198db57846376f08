// The platform's data dictionary on the flow-control database: descriptions of tables and attributes, stored
// filter commands and required-attribute rules. Every question is one fresh query on the dictionary's connection;
// a question without an answer gives the empty text or 0.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "data/connection_factory.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace params {

class DataDictionary {
 public:
  explicit DataDictionary(std::unique_ptr<db::Connection> connection) : connection_(std::move(connection)) {}

  // A dictionary on a new connection of the factory's flow-control definition.
  static std::unique_ptr<DataDictionary> New(const data::ConnectionFactory& factory);

  // Table names are compared with the stored names lower-cased, so callers pass them in lower case.
  std::int32_t GetTableId(std::string_view table_name);
  // The last three characters of the name of the table's first attribute.
  std::string GetTableSuffix(std::int32_t table_id);
  std::string GetTableDescription(std::string_view table_name);
  // Both names compared exactly.
  std::int32_t GetAttributeId(std::string_view attribute_name, std::string_view table_name);
  // The table's required-attribute rules (mensagem_aob, id_atr_aob, nome_atr, descricao_tbl, permite_zero_aob) in
  // the order they were recorded, every row read: the query stands on its last row. The table name is compared
  // exactly.
  std::unique_ptr<db::Query> GetRequiredAttributes(std::string_view table_name);
  // Whether an empty detail dataset of the table is refused (its flag is "S").
  bool IsRegistrationRequired(std::string_view table_name);
  // The conditions of every rule on the attribute, with the name of the attribute each one tests (nome_atr).
  std::unique_ptr<db::Query> GetRequiredConditions(std::int32_t attribute_id);
  // The attribute's description in that table (names compared exactly); the attribute name when it has none.
  std::string GetAttributeDescription(std::string_view table_name, std::string_view attribute_name);
  // The description of the first attribute of that name in any table, the name compared without regard to case
  // (requests write columns in lower case, the dictionary in upper case); the name itself when it has none.
  std::string GetAttributeDescription(std::string_view attribute_name);
  // The enumeration name of the first attribute of that name.
  std::string GetEnumName(std::string_view attribute_name);

  // The stored SQL fragment of a command ("?" where the operator goes); empty, without a query, for a blank id.
  // An id that is no integer fails as a conversion.
  std::string GetCommandSQL(std::string_view command_id);
  // The name of the attribute the command filters.
  std::string GetCommandAttribute(std::string_view command_id);
  // The command's description, trimmed.
  std::string GetCommandDescription(std::string_view command_id);

  // The ten dictionary columns of every attribute of the table.
  std::unique_ptr<db::Query> GetAttributes(std::int32_t table_id);
  // In one read, the id of the table as GetTableId finds it (ID_TBL) with each of its attributes' name and
  // description (NOME_ATR, DESCRICAO_ATR), in the attributes' order; one row with null attribute columns for a
  // table without attributes, no row for an unknown table. Rows of another table of the same name follow.
  std::unique_ptr<db::Query> GetTableAttributes(std::string_view table_name);

 private:
  using Binding = std::pair<std::string_view, db::Value>;

  // `sql` opened with its parameters bound; the caller owns the query.
  std::unique_ptr<db::Query> OpenQuery(std::string_view sql, std::initializer_list<Binding> bindings);
  // The first column of the first row; null without a row.
  db::Value FirstValue(std::string_view sql, std::initializer_list<Binding> bindings);
  std::string CommandText(std::string_view sql, std::string_view command_id);

  std::unique_ptr<db::Connection> connection_;
};

}  // namespace params
