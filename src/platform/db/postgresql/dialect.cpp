#include "platform/db/postgresql/dialect.h"

#include <string>

#include "platform/db/postgresql/engine.h"
#include "platform/text/text.h"

namespace db::postgresql {
const db::Dialect& SqlDialect() {
  static const Dialect dialect;
  return dialect;
}

std::string Dialect::FetchWindow(std::int64_t skip_rows, std::int64_t max_rows) const {
  std::string clause;
  if (max_rows > 0) clause += "\nlimit " + std::to_string(max_rows);
  if (skip_rows > 0) clause += "\noffset " + std::to_string(skip_rows);
  return clause;
}

std::string Dialect::GeneratedColumnsSql() const {
  // Identity and generated columns say so; a serial column's default draws from its sequence.
  return "select a.attname from pg_catalog.pg_attribute a"
         " left join pg_catalog.pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum"
         " where a.attrelid = to_regclass(quote_ident(?)) and a.attnum > 0 and not a.attisdropped"
         " and (a.attidentity <> '' or a.attgenerated <> ''"
         " or pg_catalog.pg_get_expr(d.adbin, d.adrelid) like 'nextval(%')";
}

std::string Dialect::NextValueSql(std::string_view generator, std::int64_t increment) const {
  // A generator is named as PostgreSQL reads a regclass ("gen_x", "public.gen_x", "\"Gen X\""): in a literal.
  if (increment == 0) return CurrentValueSql(generator);
  if (increment == 1) return "select nextval(" + Literal(generator) + ") as codigo";
  if (increment > 1) {
    // A sequence moves by its own step: `increment` values are drawn and the last is answered. Each is the
    // caller's alone, though with other sessions drawing at the same time they need not be consecutive.
    return "select max(nextval(" + Literal(generator) + ")) as codigo from generate_series(1, " +
           std::to_string(increment) + ")";
  }
  return "select setval(" + Literal(generator) + ", (" + CurrentValueSql(generator) + ") + " +
         std::to_string(increment) + ") as codigo";
}

std::string Dialect::CurrentValueSql(std::string_view generator) const {
  // Before its first value a sequence stands one step before its start, as a new generator stands at 0.
  return "select case when s.is_called then s.last_value else s.last_value - p.seqincrement end as codigo"
         " from " +
         std::string(generator) + " s, pg_catalog.pg_sequence p where p.seqrelid = " + Literal(generator) +
         "::regclass";
}

std::string Dialect::SetValueSql(std::string_view generator, std::int64_t value) const {
  // The next value drawn is value + 1, as after SET GENERATOR; 0 is allowed although it is below the minimum.
  return "select setval(" + Literal(generator) + ", " + std::to_string(value + 1) + ", false)";
}

std::string Dialect::TableCountSql(const std::vector<std::string>& tables) const {
  std::string sql =
      "select count(*) as tabelas from information_schema.tables where table_schema = current_schema() and table_name "
      "in (";
  for (std::size_t at = 0; at < tables.size(); ++at) {
    if (at > 0) sql += ", ";
    sql += Literal(CatalogueName(tables[at]));
  }
  return sql + ")";
}

std::string Dialect::FieldTypeSql() const {
  return R"(select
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
}

std::string Dialect::CatalogueName(std::string_view unquoted) const {
  return text::ToLower(unquoted);
}

}  // namespace db::postgresql
