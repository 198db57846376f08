#include "platform/db/firebird/dialect.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/db/firebird/engine.h"
#include "platform/text/text.h"

namespace db::firebird {

const db::Dialect& SqlDialect() {
  static const Dialect dialect;
  return dialect;
}

std::string Dialect::FetchWindow(std::int64_t skip_rows, std::int64_t max_rows) const {
  // The engine counts one past the rows it skips: an offset of the largest 64-bit number wraps around to none at all
  // and returns the first rows. One less skips every row a table can hold just the same.
  skip_rows = std::min(skip_rows, std::numeric_limits<std::int64_t>::max() - 1);
  std::string clause;
  if (skip_rows > 0) clause += "\noffset " + std::to_string(skip_rows) + " rows";
  if (max_rows > 0) {
    clause += (skip_rows > 0 ? "\nfetch next " : "\nfetch first ") + std::to_string(max_rows) + " rows only";
  }
  return clause;
}

std::string Dialect::GeneratedColumnsSql() const {
  // An identity column has an identity type; a computed one has the expression's BLR in its domain.
  return "select trim(rf.rdb$field_name) from rdb$relation_fields rf"
         " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
         " where rf.rdb$relation_name = ? and (rf.rdb$identity_type is not null or f.rdb$computed_blr is not null)";
}

std::string Dialect::TableCountSql(const std::vector<std::string>& tables) const {
  std::string sql = "select count(*) as tabelas from rdb$relations where rdb$relation_name in (";
  for (std::size_t at = 0; at < tables.size(); ++at) {
    if (at > 0) sql += ", ";
    sql += Literal(CatalogueName(tables[at]));
  }
  return sql + ")";
}

std::string Dialect::NextValueSql(std::string_view generator, std::int64_t increment) const {
  // gen_id, unlike NEXT VALUE FOR, takes any step, 0 and negative ones included.
  return "select cast(gen_id(" + std::string(generator) + ", " + std::to_string(increment) +
         ") as bigint) as codigo from rdb$database";
}

std::string Dialect::CurrentValueSql(std::string_view generator) const {
  return NextValueSql(generator, 0);
}

std::string Dialect::SetValueSql(std::string_view generator, std::int64_t value) const {
  return "set generator " + std::string(generator) + " to " + std::to_string(value);
}

std::string Dialect::FieldTypeSql() const {
  // Table columns only (a view's columns have a view context); the domain name decides first, then the stored type
  // code and sub-type.
  return R"(select distinct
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
}

std::string Dialect::CatalogueName(std::string_view unquoted) const {
  return text::ToUpper(unquoted);
}

}  // namespace db::firebird
