/*
 * Picks a generator by its own name, by table or by identity column, then steps, reads or sets it
 * with SQL text from the Firebird dialect. The three lookups pass their choice to the base class
 * through UseNamed or UseFound, and the value methods put what Reference returns into their SQL.
 * NewGenerator hands the class out as the engine's Generator.
 */
#include "platform/db/firebird/gen_id.h"

#include <stdexcept>

#include "platform/db/firebird/engine.h"
#include "platform/text/text.h"

namespace db::firebird {
namespace {

// A user's generator of that name, letter case aside.
constexpr char kFindGeneratorSql[] =
    "select rdb$generator_name as generator\n"
    "  from rdb$generators\n"
    " where rdb$system_flag = 0\n"
    "   and upper(rdb$generator_name) = upper(:name)";

// The generator that fills the column; null when none does (the column is no identity).
constexpr char kColumnGeneratorSql[] =
    "select rdb$generator_name as generator\n"
    "  from rdb$relation_fields\n"
    " where upper(rdb$field_name) = upper(:column)\n"
    "   and upper(rdb$relation_name) = upper(:table)";

}  // namespace

GenIdFirebird& GenIdFirebird::ByName(const std::string& name) {
  if (text::IsBlank(name)) throw std::runtime_error(kNoGenerator);
  UseNamed(name, std::string(text::Trim(name)));
  return *this;
}

GenIdFirebird& GenIdFirebird::ByTable(const std::string& table) {
  // Catalogue names are CHAR columns, padded with blanks.
  const std::string found(text::Trim(FirstText(kFindGeneratorSql, [&](Query& query) {
    // The mixed case does no harm, because the query upper-cases both sides: orders is bound as
    // gen_ORDERS and matches GEN_ORDERS.
    query.ParamByName("name").SetValue(Value::String("gen_" + text::ToUpper(table)));
  })));
  if (found.empty()) throw std::runtime_error(NotFoundByTable(table));
  UseFound(found);
  return *this;
}

GenIdFirebird& GenIdFirebird::ByColumn(const std::string& table, const std::string& column) {
  const std::string found(text::Trim(FirstText(kColumnGeneratorSql, [&](Query& query) {
    query.ParamByName("column").SetValue(Value::String(column));
    query.ParamByName("table").SetValue(Value::String(table));
  })));
  // Throwing before UseFound leaves an earlier choice of generator in place.
  if (found.empty()) throw std::runtime_error(NotFoundByColumn(table, column));
  UseFound(found);
  return *this;
}

// gen_id moves the generator first and returns the new value: at 10, an increment of 5 gives 15.
// Generators stand outside transactions, so a rollback does not give the value back.
std::int64_t GenIdFirebird::NextValue(int increment) {
  return ReadValue(SqlDialect().NextValueSql(Reference(), increment));
}

std::int64_t GenIdFirebird::CurrentValue() {
  return ReadValue(SqlDialect().CurrentValueSql(Reference()));
}

void GenIdFirebird::SetValue(std::int64_t value) {
  // The text is built first, so a failure in Reference comes before the data set is closed or its
  // SQL replaced.
  const std::string sql = SqlDialect().SetValueSql(Reference(), value);
  data_set_.Close();
  data_set_.Sql().SetText(sql);
  data_set_.ExecSQL();
}

std::unique_ptr<Generator> NewGenerator(Connection& connection) {
  return std::make_unique<GenIdFirebird>(connection);
}

}  // namespace db::firebird
