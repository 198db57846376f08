#include "platform/db/generator.h"

#include <stdexcept>
#include <string_view>

namespace db {
namespace {

// A name that SQL reads as an identifier on its own (and folds as the engine folds such names) stays as it is;
// anything else is quoted, so it can never be more than one identifier.
bool IsPlainIdentifier(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
  }
  return true;
}

}  // namespace

std::string DatabaseGenerator::FirstText(const std::string& sql, const std::function<void(Query&)>& bind) {
  data_set_.Close();
  data_set_.Sql().SetText(sql);
  bind(data_set_);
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

void DatabaseGenerator::UseNamed(const std::string& name, const std::string& reference_text) {
  generator_ = name;
  reference_ = IsPlainIdentifier(reference_text) ? reference_text : SqlDialect().QuotedName(reference_text);
}

void DatabaseGenerator::UseFound(const std::string& name) {
  generator_ = name;
  reference_ = SqlDialect().QuotedName(name);
}

const std::string& DatabaseGenerator::Reference() const {
  if (reference_.empty()) throw std::runtime_error(kNoGenerator);
  return reference_;
}

std::string DatabaseGenerator::NotFoundByTable(const std::string& table) {
  return "Não foi encontrado o generador através da tabela " + table;
}

std::string DatabaseGenerator::NotFoundByColumn(const std::string& table, const std::string& column) {
  return NotFoundByTable(table) + " e coluna " + column;
}

}  // namespace db
