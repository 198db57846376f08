// Stateless operations over queries and their fields: conditions added to hand-written statements, the table a
// statement writes, the text of a value for the change log, and the batch execution of statements with parameter
// arrays. The service bases, the SQL builder and the change log call them; they keep nothing and own nothing.
#pragma once

#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/field_type.h"
#include "platform/db/query.h"
#include "platform/db/value.h"

namespace params {

// What the array operations need of a statement with parameter arrays: the number of parameter rows, a way to
// change it, and one run of the statement over `times` rows from row `offset` that answers the rows it affected.
template <typename Q>
concept ArrayDmlQuery = requires(Q& query, std::int64_t rows) {
  { query.ArraySize() } -> std::convertible_to<std::int64_t>;
  query.SetArraySize(rows);
  { query.Execute(rows, rows) } -> std::convertible_to<std::int64_t>;
};

class DataSetUtils {
 public:
  // The statement without its sub-selects: every "(" followed by "select" (a blank between them is allowed) is
  // dropped with everything up to its closing ")". Line breaks become blanks and runs of blanks one blank first, so
  // only the statement's own words remain to be searched. Other parentheses, as in count(x), stay with their
  // content.
  static std::string RemoverSubSelect(std::string_view command_text);

  // " and " when the statement outside its sub-selects already holds "where" (a plain substring test, so a name
  // holding "where" counts too), else " where ".
  static std::string_view WhereAnd(std::string_view command_text);

  // A condition that matches no row, with its connective, to be added to the query's text as a line of its own:
  // WhereAnd of the text, a blank, and "<origin> is null" for every key field with an origin (joined by " and "),
  // or "1 <> 1" when there is none. The key flags are those of the query's fields, so prepare it first.
  static std::string GetEmptySQL(const db::Query& query);

  // The name of the first field whose flags mark it as part of the key; empty when none does.
  static std::string GetKeyField(const db::DataSet& data_set);

  // The table a query writes: its update table name when that is not blank; else, with the sub-selects removed,
  // the text itself when it holds no "select" (a bare table name); else the first table that the FROM of the
  // outer statement names (see FirstTableName). It takes the two things of a query that it reads.
  static std::string GetTableNameByQuery(std::string_view command_text, std::string_view update_table_name = {});

  // A field value as the change log shows it: "Em branco" for null or empty values; integers "1234"; booleans
  // "S"/"N"; floating and money types "1.234,50"; dates "dd/mm/yyyy", times "hh:nn:ss", moments "dd/mm/yyyy
  // hh:nn:ss"; "Binário" for bytes in a blob field; the value's text otherwise.
  static std::string FormatLogValue(db::FieldType type, const db::Value& value);

  // The statement in lower case with every "!macro" and ":param" followed by a blank, ",", ")", a line break or
  // the end replaced by its value: numbers as they are, other values as quoted literals. A desktop program put
  // this on the clipboard; here the text is only returned, for a diagnostic line.
  static std::string CopySQL(db::Query& query);

  // Runs the statement once over all its parameter rows and answers whether it affected as many rows as there
  // are; true at once when there are none. An error of the run is raised again with `error_help`, CR LF and its
  // own message (a database error keeps its kind and codes).
  template <ArrayDmlQuery Q>
  static bool ExecutarArrayDML(Q& query, std::string_view error_help);

  // The above once the array holds at least `min_array_size` rows, then the array is emptied; true and nothing
  // done while it holds fewer.
  template <ArrayDmlQuery Q>
  static bool ExecutarArrayDML(Q& query, std::int64_t min_array_size);

  // Each query in order, stopping at the first that answers false; the arrays are left as they are.
  template <ArrayDmlQuery Q>
  static bool ExecutarArrayDML(const std::vector<Q*>& queries);

  // Grows the parameter arrays by `value` rows and answers the index of the first new row.
  template <ArrayDmlQuery Q>
  static std::int64_t IncArraySize(Q& query, std::int64_t value);

 private:
  static std::string WithHelp(std::string_view error_help, std::string_view message);
};

template <ArrayDmlQuery Q>
bool DataSetUtils::ExecutarArrayDML(Q& query, std::string_view error_help) {
  const std::int64_t size = query.ArraySize();
  if (size <= 0) return true;
  std::int64_t affected = 0;
  try {
    affected = query.Execute(size, 0);
  } catch (const db::DatabaseError& error) {
    throw error.WithMessage(WithHelp(error_help, error.what()));
  } catch (const std::exception& error) {
    throw std::runtime_error(WithHelp(error_help, error.what()));
  }
  return affected == size;
}

template <ArrayDmlQuery Q>
bool DataSetUtils::ExecutarArrayDML(Q& query, std::int64_t min_array_size) {
  if (query.ArraySize() < min_array_size) return true;
  const bool result = ExecutarArrayDML(query, std::string_view());
  query.SetArraySize(0);
  return result;
}

template <ArrayDmlQuery Q>
bool DataSetUtils::ExecutarArrayDML(const std::vector<Q*>& queries) {
  for (Q* query : queries) {
    if (!ExecutarArrayDML(*query, std::string_view())) return false;
  }
  return true;
}

template <ArrayDmlQuery Q>
std::int64_t DataSetUtils::IncArraySize(Q& query, std::int64_t value) {
  const std::int64_t first_new_row = query.ArraySize();
  query.SetArraySize(first_new_row + value);
  return first_new_row;
}

}  // namespace params
