#include "data/gen_id.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/db/engine.h"
#include "platform/text/text.h"

namespace data {
namespace {

constexpr const char* kNoGenerator = "O generator não está definido";

// A name that SQL reads as an identifier on its own (and folds as the engine folds such names) stays as it is;
// anything else is quoted, so it can never be more than one identifier.
std::string AsIdentifier(const db::Dialect& dialect, std::string_view name) {
  bool plain = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  for (char c : name) {
    plain =
        plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
  }
  return plain ? std::string(name) : dialect.QuotedName(name);
}

std::string NotFoundByTable(const std::string& table) {
  return "Não foi encontrado o generador através da tabela " + table;
}

std::string NotFoundByColumn(const std::string& table, const std::string& column) {
  return NotFoundByTable(table) + " e coluna " + column;
}

}  // namespace

std::string DatabaseGenerator::FirstText() {
  data_set_.Open();
  std::string found = data_set_.Eof() ? std::string() : data_set_.Fields(0).AsString();
  data_set_.Close();
  return found;
}

std::int64_t DatabaseGenerator::ReadValue(const std::string& sql) {
  data_set_.Close();
  data_set_.Sql().SetText(sql);
  data_set_.Open();
  const std::int64_t value = data_set_.Eof() ? 0 : data_set_.Fields(0).AsLargeInt();
  data_set_.Close();
  return value;
}

void DatabaseGenerator::Use(const std::string& name, std::string reference) {
  generator_ = name;
  reference_ = std::move(reference);
}

void DatabaseGenerator::UseFound(const std::string& name) {
  Use(name, SqlDialect().QuotedName(name));
}

const std::string& DatabaseGenerator::Reference() const {
  if (reference_.empty()) throw std::runtime_error(kNoGenerator);
  return reference_;
}

GenIdFirebird& GenIdFirebird::ByName(const std::string& name) {
  if (text::IsBlank(name)) throw std::runtime_error(kNoGenerator);
  Use(name, AsIdentifier(SqlDialect(), text::Trim(name)));
  return *this;
}

GenIdFirebird& GenIdFirebird::ByTable(const std::string& table) {
  data_set_.Close();
  data_set_.Sql().SetText(SqlDialect().FindGeneratorSql());
  data_set_.ParamByName("name").SetValue(db::Value::String("gen_" + text::ToUpper(table)));
  const std::string found(text::Trim(FirstText()));
  if (found.empty()) throw std::runtime_error(NotFoundByTable(table));
  UseFound(found);
  return *this;
}

GenIdFirebird& GenIdFirebird::ByColumn(const std::string& table, const std::string& column) {
  data_set_.Close();
  data_set_.Sql().SetText(SqlDialect().ColumnGeneratorSql());
  data_set_.ParamByName("column").SetValue(db::Value::String(column));
  data_set_.ParamByName("table").SetValue(db::Value::String(table));
  // A column without a generator of its own (not an identity) comes back with a null name: not found either.
  const std::string found(text::Trim(FirstText()));
  if (found.empty()) throw std::runtime_error(NotFoundByColumn(table, column));
  UseFound(found);
  return *this;
}

std::int64_t GenIdFirebird::NextValue(int increment) {
  return ReadValue(SqlDialect().NextValueSql(Reference(), increment));
}

std::int64_t GenIdFirebird::CurrentValue() {
  return ReadValue(SqlDialect().CurrentValueSql(Reference()));
}

void GenIdFirebird::SetValue(std::int64_t value) {
  const std::string sql = SqlDialect().SetValueSql(Reference(), value);
  data_set_.Close();
  data_set_.Sql().SetText(sql);
  data_set_.ExecSQL();
}

GenIdPostgres& GenIdPostgres::ByName(const std::string& name) {
  // Neither trimmed nor checked: a blank or padded name is quoted as it stands and the database refuses it.
  Use(name, AsIdentifier(SqlDialect(), name));
  return *this;
}

GenIdPostgres& GenIdPostgres::ByTable(const std::string& table) {
  data_set_.Close();
  data_set_.Sql().Clear();
  data_set_.Sql().Add("select sequencename");
  data_set_.Sql().Add("from pg_sequences");
  data_set_.Sql().Add("where lower(sequencename) like :sequencename");
  data_set_.Sql().Add(" fetch first 1 rows only");
  data_set_.ParamByName("sequencename").SetValue(db::Value::String(text::ToLower(table) + "%"));
  const std::string found = FirstText();
  if (found.empty()) throw std::runtime_error(NotFoundByTable(table));
  UseFound(found);
  return *this;
}

GenIdPostgres& GenIdPostgres::ByColumn(const std::string& table, const std::string& column) {
  data_set_.Close();
  data_set_.Sql().Clear();
  data_set_.Sql().Add("select sequencename");
  data_set_.Sql().Add("from pg_sequences");
  data_set_.Sql().Add("where lower(sequencename) = :sequencename");
  data_set_.ParamByName("sequencename").SetValue(db::Value::String(text::ToLower(table) + "_" + column + "_seq"));
  const std::string found = FirstText();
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
  data_set_.ParamByName("generator").SetValue(db::Value::String(reference));
  data_set_.ParamByName("value").SetValue(db::Value::LargeInt(value));
  data_set_.Open();
  data_set_.Close();
}

GenIdFactory GenIdFactory::GetInstance(db::Connection* connection) {
  if (connection == nullptr) throw std::invalid_argument("A conexão não está definida");
  const std::string driver(text::Trim(connection->DriverId()));
  if (driver == "FB") return GenIdFactory(std::make_unique<GenIdFirebird>(*connection), driver);
  if (driver == "PG") return GenIdFactory(std::make_unique<GenIdPostgres>(*connection), driver);
  return GenIdFactory(nullptr, driver);
}

Generator& GenIdFactory::Generator() {
  if (generator_ == nullptr) {
    throw std::runtime_error("Não há gerador de chaves para o driver \"" + driver_id_ + "\" da conexão");
  }
  return *generator_;
}

}  // namespace data
