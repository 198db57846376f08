#include "params/field_type_catalogue.h"

#include <array>
#include <stdexcept>

#include "data/data_set_factory.h"
#include "platform/status/status.h"
#include "platform/text/text.h"

namespace params {
namespace {

// Table columns only (a view's columns have a view context); the domain name decides first, then the stored type
// code and sub-type.
constexpr const char* kFirebirdSQL = R"(select distinct
  case
    when trim(f.rdb$field_name) = 'INTER' then 'ftInteger'
    when trim(f.rdb$field_name) = 'NRO' then 'ftCurrency'
    when f.rdb$field_name starting with 'VC' or f.rdb$field_name starting with 'CH' then 'ftString'
    when f.rdb$field_name starting with 'MEMO' then 'ftWideMemo'
    when trim(f.rdb$field_name) = 'SINT' then 'ftSmallInt'
    when trim(f.rdb$field_name) = 'BINT' then 'ftLargeInt'
    when trim(f.rdb$field_name) in ('DATAHORA', 'DATAHORAINCLUSAO', 'DTA_INC') then 'ftDateTime'
    when trim(f.rdb$field_name) = 'DATA' then 'ftDate'
    when trim(f.rdb$field_name) = 'HORA' then 'ftTime'
    when f.rdb$field_type in (7, 8, 16) then
      case coalesce(f.rdb$field_sub_type, 0)
        when 0 then case f.rdb$field_type when 7 then 'ftSmallInt' when 8 then 'ftInteger' else 'ftLargeInt' end
        when 1 then 'ftCurrency'
        when 2 then 'ftCurrency'
      end
    when f.rdb$field_type in (9, 14, 37, 40, 45, 261) then 'ftString'
    when f.rdb$field_type in (10, 27) then 'ftCurrency'
    when f.rdb$field_type = 12 then 'ftDate'
    when f.rdb$field_type = 13 then 'ftTime'
    when f.rdb$field_type = 35 then 'ftDateTime'
    else 'ftString'
  end as data_type
from rdb$relation_fields rf
join rdb$fields f on f.rdb$field_name = rf.rdb$field_source
where rf.rdb$view_context is null
  and upper(trim(rf.rdb$field_name)) = :nome_coluna)";

constexpr const char* kPostgreSQL = R"(select
  case data_type
    when 'bigint' then 'ftLargeInt'
    when 'smallint' then 'ftSmallInt'
    when 'integer' then 'ftInteger'
    when 'date' then 'ftDate'
    when 'numeric' then 'ftFloat'
    when 'time without time zone' then 'ftTime'
    when 'timestamp without time zone' then 'ftDateTime'
    else 'ftString'
  end as data_type
from information_schema.columns
where upper(column_name) = :nome_coluna)";

}  // namespace

std::string GetFieldTypeSQL(std::string_view driver_id) {
  if (driver_id == "FB") return kFirebirdSQL;
  if (driver_id == "PG") return kPostgreSQL;
  throw std::runtime_error("[RequestParams] No implementation to get field type for " + std::string(driver_id));
}

db::FieldType LookupFieldType(db::Connection& connection, std::string_view column_name) {
  auto factory = data::DataSetFactory::GetInstance(&connection);
  db::Query& query = factory.NewQuery();
  query.Sql().Add(GetFieldTypeSQL(connection.DriverId()));
  query.ParamByName("nome_coluna").SetValue(db::Value::String(text::ToUpper(column_name)));
  query.Open();
  query.Last();
  if (query.RecordCount() == 0) {
    throw status::Invalid("[RequestParams] No field was find in database with the name " + std::string(column_name));
  }
  if (query.RecordCount() > 1) return db::FieldType::kString;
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
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace params
