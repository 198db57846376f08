#include "data/gen_id.h"

#include <stdexcept>

#include "platform/db/engine.h"
#include "platform/text/text.h"

namespace data {
namespace {

// The generators are Firebird's, whatever the connection's definition says: the factory only makes this class for
// Firebird connections.
const db::Dialect& FirebirdDialect() {
  return db::DialectOf("FB");
}

constexpr const char* kNoGenerator = "O generator não está definido";

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// A name that SQL reads as an identifier on its own (and folds to upper case) stays as it is; anything else is
// quoted, so it can never be more than one identifier.
std::string AsIdentifier(const std::string& name) {
  const std::string trimmed(text::Trim(name));
  bool plain =
      !trimmed.empty() && ((trimmed[0] >= 'A' && trimmed[0] <= 'Z') || (trimmed[0] >= 'a' && trimmed[0] <= 'z'));
  for (char c : trimmed) {
    plain =
        plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
  }
  return plain ? trimmed : Quoted(trimmed);
}

}  // namespace

GenIdFirebird::GenIdFirebird(db::Connection& connection) : data_set_(&connection) {}

GenIdFirebird& GenIdFirebird::ByName(const std::string& name) {
  if (text::IsBlank(name)) throw std::runtime_error(kNoGenerator);
  generator_ = name;
  reference_ = AsIdentifier(name);
  return *this;
}

GenIdFirebird& GenIdFirebird::ByTable(const std::string& table) {
  data_set_.Close();
  data_set_.Sql().SetText(FirebirdDialect().FindGeneratorSql());
  data_set_.ParamByName("name").SetValue(db::Value::String("gen_" + text::ToUpper(table)));
  data_set_.Open();
  const std::string found = data_set_.Eof() ? std::string() : std::string(text::Trim(data_set_.Fields(0).AsString()));
  data_set_.Close();
  if (found.empty()) throw std::runtime_error("Não foi encontrado o generador através da tabela " + table);
  generator_ = found;
  reference_ = Quoted(found);
  return *this;
}

GenIdFirebird& GenIdFirebird::ByColumn(const std::string& table, const std::string& column) {
  data_set_.Close();
  data_set_.Sql().SetText(FirebirdDialect().ColumnGeneratorSql());
  data_set_.ParamByName("column").SetValue(db::Value::String(column));
  data_set_.ParamByName("table").SetValue(db::Value::String(table));
  data_set_.Open();
  // A column without a generator of its own (not an identity) comes back with a null name: not found either.
  const std::string found = data_set_.Eof() ? std::string() : std::string(text::Trim(data_set_.Fields(0).AsString()));
  data_set_.Close();
  if (found.empty()) {
    throw std::runtime_error("Não foi encontrado o generador através da tabela " + table + " e coluna " + column);
  }
  generator_ = found;
  reference_ = Quoted(found);
  return *this;
}

const std::string& GenIdFirebird::Reference() const {
  if (reference_.empty()) throw std::runtime_error(kNoGenerator);
  return reference_;
}

std::int64_t GenIdFirebird::ReadValue(const std::string& sql) {
  data_set_.Close();
  data_set_.Sql().SetText(sql);
  data_set_.Open();
  const std::int64_t value = data_set_.Fields(0).AsLargeInt();
  data_set_.Close();
  return value;
}

std::int64_t GenIdFirebird::NextValue(int increment) {
  return ReadValue(FirebirdDialect().NextValueSql(Reference(), increment));
}

std::int64_t GenIdFirebird::CurrentValue() {
  return ReadValue(FirebirdDialect().CurrentValueSql(Reference()));
}

void GenIdFirebird::SetValue(std::int64_t value) {
  const std::string sql = FirebirdDialect().SetValueSql(Reference(), value);
  data_set_.Close();
  data_set_.Sql().SetText(sql);
  data_set_.ExecSQL();
}

std::int64_t GenIdPostgres::NextValue(int) {
  throw std::runtime_error(kNotSupported);
}
std::int64_t GenIdPostgres::CurrentValue() {
  throw std::runtime_error(kNotSupported);
}
GenIdPostgres& GenIdPostgres::ByName(const std::string&) {
  throw std::runtime_error(kNotSupported);
}
GenIdPostgres& GenIdPostgres::ByTable(const std::string&) {
  throw std::runtime_error(kNotSupported);
}
GenIdPostgres& GenIdPostgres::ByColumn(const std::string&, const std::string&) {
  throw std::runtime_error(kNotSupported);
}
void GenIdPostgres::SetValue(std::int64_t) {
  throw std::runtime_error(kNotSupported);
}

GenIdFactory GenIdFactory::GetInstance(db::Connection* connection) {
  if (connection == nullptr) throw std::invalid_argument("A conexão não está definida");
  const std::string driver(text::Trim(connection->DriverId()));
  if (driver == "FB") return GenIdFactory(std::make_unique<GenIdFirebird>(*connection), driver);
  if (driver == "PG") return GenIdFactory(std::make_unique<GenIdPostgres>(), driver);
  return GenIdFactory(nullptr, driver);
}

Generator& GenIdFactory::Generator() {
  if (generator_ == nullptr) {
    throw std::runtime_error("Não há gerador de chaves para o driver \"" + driver_id_ + "\" da conexão");
  }
  return *generator_;
}

}  // namespace data
