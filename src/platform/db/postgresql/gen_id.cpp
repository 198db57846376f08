#include "platform/db/postgresql/gen_id.h"

#include <stdexcept>

#include "platform/db/postgresql/engine.h"
#include "platform/text/text.h"

namespace db::postgresql {
namespace {

constexpr char kSequenceLikeSql[] =
    "select sequencename\n"
    "from pg_sequences\n"
    "where lower(sequencename) like :sequencename\n"
    " fetch first 1 rows only";

constexpr char kSequenceNamedSql[] =
    "select sequencename\n"
    "from pg_sequences\n"
    "where lower(sequencename) = :sequencename";

}  // namespace

GenIdPostgres& GenIdPostgres::ByName(const std::string& name) {
  // Neither trimmed nor checked: a blank or padded name is quoted as it stands and the database refuses it.
  UseNamed(name, name);
  return *this;
}

GenIdPostgres& GenIdPostgres::ByTable(const std::string& table) {
  const std::string found = FirstText(kSequenceLikeSql, [&](Query& query) {
    query.ParamByName("sequencename").SetValue(Value::String(text::ToLower(table) + "%"));
  });
  if (found.empty()) throw std::runtime_error(NotFoundByTable(table));
  UseFound(found);
  return *this;
}

GenIdPostgres& GenIdPostgres::ByColumn(const std::string& table, const std::string& column) {
  const std::string found = FirstText(kSequenceNamedSql, [&](Query& query) {
    query.ParamByName("sequencename").SetValue(Value::String(text::ToLower(table) + "_" + column + "_seq"));
  });
  if (found.empty()) throw std::runtime_error(NotFoundByColumn(table, column));
  UseFound(found);
  return *this;
}

std::int64_t GenIdPostgres::NextValue(int increment) {
  if (increment <= 0) return CurrentValue();
  // An increment of 1 draws from the sequence too: reading the last value instead would hand the same key to every
  // caller until someone else moved the sequence. Larger increments draw that many values in one statement.
  return ReadValue(SqlDialect().NextValueSql(Reference(), increment));
}

std::int64_t GenIdPostgres::CurrentValue() {
  // A sequence that never handed out a value answers no row (its last_value is only its start): 0, as for a new
  // Firebird generator.
  return ReadValue("select coalesce(last_value ,0) as codigo from " + Reference() + " where is_called");
}

void GenIdPostgres::SetValue(std::int64_t value) {
  const std::string& reference = Reference();
  data_set_.Close();
  data_set_.Sql().SetText("select setval(:generator, :value)");
  // The sequence travels as text that the database reads as a name, written as the other statements write it.
  data_set_.ParamByName("generator").SetValue(Value::String(reference));
  data_set_.ParamByName("value").SetValue(Value::LargeInt(value));
  data_set_.Open();
  data_set_.Close();
}

std::unique_ptr<Generator> NewGenerator(Connection& connection) {
  return std::make_unique<GenIdPostgres>(connection);
}

}  // namespace db::postgresql
