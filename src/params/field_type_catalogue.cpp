/*
 * Finds a column's type by running the engine's catalogue statement with the name in upper case
 * and judging how many rows come back. A type name that is not recognised falls back to a string.
 * The date test looks at the name alone and opens no query.
 */
#include "params/field_type_catalogue.h"

#include <array>

#include "data/data_set_factory.h"
#include "platform/status/status.h"
#include "platform/text/text.h"

namespace params {

std::string GetFieldTypeSQL(db::Connection& connection) {
  return connection.SqlDialect().FieldTypeSql();
}

db::FieldType LookupFieldType(db::Connection& connection, std::string_view column_name) {
  auto factory = data::DataSetFactory::GetInstance(&connection);
  db::Query& query = factory.NewQuery();
  query.Sql().Add(GetFieldTypeSQL(connection));
  query.ParamByName("nome_coluna").SetValue(db::Value::String(text::ToUpper(column_name)));
  query.Open();
  query.Last();
  if (query.RecordCount() == 0) {
    throw status::Invalid("[RequestParams] No field was find in database with the name " + std::string(column_name));
  }
  if (query.RecordCount() > 1) return db::FieldType::kString;
  // Last moved the cursor, so it goes back to the single row before the field is read.
  query.First();
  // The CASE answers a fixed-length text, padded with blanks.
  const std::string name = query.FieldByName("data_type").AsString();
  return db::FieldTypeFromName(text::Trim(name)).value_or(db::FieldType::kString);
}

bool IsDateLikeName(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kParts = {
      "data", "dt", "dta", "venci_lan", "vigenciai_atd", "vigenciaf_atd", "referencia_lan", "timestamp"};
  const std::string lower = text::ToLower(name);
  for (const auto part : kParts) {
    // A part counts anywhere in the name: "DT_NASC" becomes "dt_nasc" and matches "dt".
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace params
