/*
 * Turns the request's dictionary into filters, ordering and a fetch window for one query. Query
 * and QueryParams must be called before the handlers; each handler cuts its key into items, checks
 * them against the columns and hands the accepted ones to the SQL builder in one call. The names
 * taken from filter and sort items are collected on the way, and the final preparation uses them
 * to tell a client's wrong name from a fault of the statement itself. Open comes last, once
 * conditions and paging are set.
 */
#include "params/params_handler.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "params/field_reference.h"
#include "params/query_language.h"
#include "params/value_conversion.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/status/status.h"
#include "platform/text/text.h"

namespace params {
namespace {

constexpr std::int64_t kDefaultRows = 50;
constexpr size_t kMaxFilterItems = 100;
constexpr size_t kMaxSortTerms = 20;
constexpr size_t kMaxListValues = 1000;
// A condition on a long text reads every text it is asked about, where one on any other column costs a comparison.
constexpr size_t kMaxLongTextFilters = 10;

// A paging key counts only with a value that is not blank.
const std::string* PagingValue(const QueryParamMap& params, const std::string& key) {
  const auto it = params.find(key);
  if (it == params.end() || text::IsBlank(it->second)) return nullptr;
  // The pointer reaches into the caller's map, so it is good only while that entry stays there
  // unchanged.
  return &it->second;
}

std::int64_t IntegerOr(const std::string& text, std::int64_t fallback) {
  try {
    return ParseInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  } catch (const ConversionError&) {
    // Only a failed conversion becomes the fallback; any other exception passes through.
    return fallback;
  }
}

// The items of a key cut at ";", refused with 400 past `limit`: the work of a request must stay bounded.
std::vector<std::string> LimitedItems(const std::string& value, std::string_view param_name, size_t limit,
                                      std::string_view what) {
  // Counted before anything is cut, so an oversized value costs one pass.
  if (static_cast<size_t>(std::count(value.begin(), value.end(), ';')) >= limit) {
    // n separators cut n + 1 items: with a limit of 100, 99 separators pass and 100 are refused. A
    // ";" after the last item counts as well.
    throw status::Invalid("O parâmetro " + std::string(param_name) + " aceita no máximo " + std::to_string(limit) +
                          " " + std::string(what));
  }
  return Split(value, ';');
}

// The engines refuse bytes that are not UTF-8 only when a statement meets them.
void RequireUtf8(const std::string& value, std::string_view param_name) {
  if (!text::IsValidUtf8(value)) {
    throw status::Invalid("O parâmetro " + std::string(param_name) + " deve ser texto em UTF-8");
  }
}

// A filter item of the key as a record: field or command id, keyword, values.
Filter FilterOf(const std::vector<std::string>& parts, std::string_view param_name) {
  // The first part is left to the caller, since it is a column in one key and a command id in the
  // other. An item without a keyword keeps the record's default condition, IGUAL, and has no
  // values.
  Filter filter;
  if (parts.size() > 1) {
    const std::optional<CondicaoFiltro> condition = CondicaoFiltroFromKeyword(parts[1]);
    if (!condition) {
      throw status::Invalid("Condição desconhecida no parâmetro " + std::string(param_name) + ": " + parts[1]);
    }
    filter.condition = *condition;
  }
  if (parts.size() > 2) {
    // The first two parts are the name and the keyword, so 1002 parts hold 1000 values and pass,
    // while 1003 are refused. Only conditions that use all their values are limited here.
    if (ValuesUsed(filter.condition) == ValueCount::kAll && parts.size() - 2 > kMaxListValues) {
      throw status::Invalid("O parâmetro " + std::string(param_name) + " aceita no máximo " +
                            std::to_string(kMaxListValues) + " valores em um filtro de lista");
    }
    filter.filters.assign(parts.begin() + 2, parts.end());
  }
  return filter;
}

// A type outside these four counts as holding no date, so a new date type must be listed here
// before month and year conditions accept it.
bool HoldsDate(db::FieldType type) {
  switch (type) {
    case db::FieldType::kDate:
    case db::FieldType::kDateTime:
    case db::FieldType::kTimeStamp:
    case db::FieldType::kTimeStampOffset:
      return true;
    default:
      return false;
  }
}

bool HoldsLongText(db::FieldType type) {
  return type == db::FieldType::kMemo || type == db::FieldType::kWideMemo;
}

// A condition that its column cannot take, or a value that it cannot hold, is the client's mistake: the engines fail
// on them (the month of a number, a value longer than the column) instead of comparing.
void CheckAgainstColumn(const Filter& filter, const db::Field& column, std::string_view param_name) {
  if ((filter.condition == CondicaoFiltro::MES_IGUAL || filter.condition == CondicaoFiltro::ANO_IGUAL) &&
      !HoldsDate(column.DataType())) {
    throw status::Invalid("A condição " + std::string(Keyword(filter.condition)) + " do parâmetro " +
                          std::string(param_name) + " exige um campo de data: " + filter.field_name);
  }
  const bool has_length = column.DataType() == db::FieldType::kString || column.DataType() == db::FieldType::kFixedChar;
  // A size of zero or below gives no length to compare with, so the values then go unchecked.
  if (!has_length || column.Size() <= 0) return;
  for (const std::string& value : filter.filters) {
    // A value exactly as long as the column passes. Each value is measured, whatever the
    // condition, so a text to be searched for inside the column must fit it too.
    if (text::CharacterCount(value) > static_cast<size_t>(column.Size())) {
      throw status::Invalid("Valor longo demais no parâmetro " + std::string(param_name) + ": " + filter.field_name +
                            " aceita no máximo " + std::to_string(column.Size()) + " caracteres");
    }
  }
}

// Whether `name` stands in `message` as a whole word, compared without regard to ASCII case.
bool NamesWord(std::string_view message, std::string_view name) {
  const auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  };
  const std::string lower_message = text::ToLower(message);
  const std::string lower_name = text::ToLower(name);
  // After a hit inside a longer word the search resumes one character further on. Looking for
  // "ora" in "hora_ora, ora" passes over the hits at 1 and 5, which follow "h" and "_", and
  // accepts the one at 10.
  for (auto at = lower_message.find(lower_name); at != std::string::npos; at = lower_message.find(lower_name, at + 1)) {
    const size_t end = at + lower_name.size();
    if ((at == 0 || !is_name_char(lower_message[at - 1])) &&
        (end == lower_message.size() || !is_name_char(lower_message[end]))) {
      return true;
    }
  }
  return false;
}

// The engine's states for a column, or a table alias, that the statement does not have.
bool IsUnknownColumn(const db::DatabaseError& error) {
  return error.SqlState() == "42S22" || error.SqlState() == "42703" || error.SqlState() == "42P01";
}

}  // namespace

// Starting on another query forgets the columns' query and the collected names, so Columns must be
// called after Query, and a later error is not blamed on a name from the query before. The builder
// and the request's dictionary are kept.
ParamsHandler& ParamsHandler::Query(db::Query& query, std::string query_name) {
  query_ = &query;
  query_name_ = std::move(query_name);
  columns_ = nullptr;
  client_names_.clear();
  return *this;
}

ParamsHandler& ParamsHandler::Columns(db::Query& columns) {
  columns_ = &columns;
  return *this;
}

bool ParamsHandler::ColumnsKnown() {
  db::Query& columns = ColumnsQuery();
  // Once the fields are there the test skips the preparation, so calling this for each item does
  // not prepare the statement again.
  if (columns.FieldCount() == 0 && columns.GetConnection() != nullptr) columns.Prepare();
  return columns.FieldCount() > 0;
}

const db::Field* ParamsHandler::ColumnNamed(std::string_view field) {
  if (!ColumnsKnown() || !IsFieldReference(field)) return nullptr;
  // Without a dot, find answers npos and npos + 1 wraps to 0, so the whole name is looked up;
  // "hor.hora_ora" gives "hora_ora". The alias is not checked here: a wrong one shows only when
  // the statement is prepared.
  return ColumnsQuery().FindField(field.substr(field.find('.') + 1));
}

// There are three outcomes: true writes the field, false drops the item silently, and an exception
// refuses the whole request.
bool ParamsHandler::Writes(std::string_view param_name, const std::string& field) {
  if (text::IsBlank(field)) return false;
  if (!ColumnsKnown()) return IsFieldReference(field);
  // Only a column of the list: any other name that an engine resolves would read the session or the server (user
  // names, system columns, tables the statement does not join).
  if (ColumnNamed(field) == nullptr) {
    throw status::Invalid("Campo desconhecido no parâmetro " + std::string(param_name) + ": " + field);
  }
  return true;
}

SQLHandler& ParamsHandler::Sql() {
  // The builder is bound again on each use, so it follows the latest Query and Columns calls.
  // Additions to the statement must go through here and not through sql_ directly.
  return sql_.SetQuery(&CurrentQuery()).SetColumns(&ColumnsQuery());
}

ParamsHandler& ParamsHandler::QueryParams(QueryParamMap& params) {
  query_params_ = &params;
  return *this;
}

db::Query& ParamsHandler::CurrentQuery() const {
  // A missing query is a mistake of the calling code, so it raises a logic_error and not the 400
  // that a client's mistake gets.
  if (query_ == nullptr) throw std::logic_error("[RequestParams] No query is set");
  return *query_;
}

QueryParamMap& ParamsHandler::Params() const {
  if (query_params_ == nullptr) throw std::logic_error("[RequestParams] No query parameters are set");
  return *query_params_;
}

ParamsHandler& ParamsHandler::SetPagination(std::int64_t max_rows) {
  const QueryParamMap& params = Params();
  if (const std::string* ignore = PagingValue(params, "ignore-pagination"); ignore && *ignore == Text(SimNao::kSim)) {
    return *this;
  }
  db::FetchOptions& fetch = CurrentQuery().Fetch();
  // Both bounds are written before the keys are read, so a window left on the query from earlier
  // use does not survive. With max_rows 20 the default becomes 20.
  fetch.max_rows = std::min(kDefaultRows, max_rows);
  fetch.skip_rows = 0;
  if (const std::string* limit = PagingValue(params, "limit")) {
    const std::int64_t rows = IntegerOr(*limit, kDefaultRows);
    // With max_rows 200, a limit of 80 gives 80 and a limit of 500 gives 200; a limit of 0 keeps
    // the default set above.
    if (rows > 0) fetch.max_rows = std::min(rows, max_rows);
  }
  // Set after the limit is settled, so that the batch covers the whole page.
  fetch.batch_size = fetch.max_rows;
  if (const std::string* offset = PagingValue(params, "offset")) {
    const std::int64_t skip = IntegerOr(*offset, 0);
    fetch.skip_rows = skip > 0 ? skip : 0;
  }
  return *this;
}

ParamsHandler& ParamsHandler::InjectSQL(bool value) {
  sql_.SetInjectSQL(value);
  return *this;
}

void ParamsHandler::ApplyRequestFlags() {
  const QueryParamMap& params = Params();
  // Presence alone turns a switch on: an empty value, or "N", counts as much as "S".
  sql_.SetGenerateFilterDescription(params.count("x-generate-filter-description") > 0);
  sql_.SetFindDataType(params.count("x-find-data-type") > 0);
}

ParamsHandler& ParamsHandler::HandlerParamsFields(std::string_view param_name) {
  const auto entry = Params().find(std::string(param_name));
  if (entry == Params().end()) return *this;
  RequireUtf8(entry->second, param_name);
  ApplyRequestFlags();
  std::vector<Filter> filters;
  size_t long_text_filters = 0;
  for (const auto& item : MergeIntervals(LimitedItems(entry->second, param_name, kMaxFilterItems, "filtros"))) {
    const auto parts = Split(item, ',');
    Filter filter = FilterOf(parts, param_name);
    filter.field_name = parts[0];
    filter.macro_field = sql_.GetMacroName(parts[0]);
    // The type checks and the recording of the name come after this test, so a dropped item
    // neither raises an error there nor counts towards the long text limit.
    if (!Writes(param_name, filter.field_name)) continue;
    if (const db::Field* column = ColumnNamed(filter.field_name)) {
      CheckAgainstColumn(filter, *column, param_name);
      // The count runs over all long text columns of the key together, so the eleventh such filter
      // is refused even when each names a different column.
      if (HoldsLongText(column->DataType()) && ++long_text_filters > kMaxLongTextFilters) {
        throw status::Invalid("O parâmetro " + std::string(param_name) + " aceita no máximo " +
                              std::to_string(kMaxLongTextFilters) + " filtros em " + filter.field_name);
      }
    }
    // The name is copied before the next line moves the filter away; in the other order a
    // moved-from text would be recorded.
    client_names_.push_back({std::string(param_name), filter.field_name});
    filters.push_back(std::move(filter));
  }
  // The filters are handed over only after the loop, so a refused item leaves none of this key's
  // filters in the builder.
  Sql().AddFilters(std::move(filters));
  return *this;
}

ParamsHandler& ParamsHandler::HandlerParamsCommands(std::string_view param_name) {
  const auto entry = Params().find(std::string(param_name));
  if (entry == Params().end()) return *this;
  RequireUtf8(entry->second, param_name);
  ApplyRequestFlags();
  std::vector<Filter> filters;
  for (const auto& item : LimitedItems(entry->second, param_name, kMaxFilterItems, "filtros")) {
    const auto parts = Split(item, ',');
    Filter filter = FilterOf(parts, param_name);
    filter.field_id = parts[0];
    // The condition's text comes from the lookup and the client supplies just the id, so it is not
    // held against the column list. Its names are not recorded either: a column missing from a
    // stored command is not reported as the client's mistake.
    filter.field_name = sql_.GetSQLCommand(parts[0]);
    filter.macro_field = sql_.GetMacroName("COMMAND");
    if (text::IsBlank(filter.field_id) || text::IsBlank(filter.field_name)) continue;
    filters.push_back(std::move(filter));
  }
  Sql().AddFilters(std::move(filters));
  return *this;
}

ParamsHandler& ParamsHandler::HandlerParamsSort(std::string_view param_name, std::string_view query_name) {
  QueryParamMap& params = Params();
  const auto entry = params.find(std::string(param_name));
  if (entry == params.end()) return *this;
  RequireUtf8(entry->second, param_name);
  ApplyRequestFlags();
  const bool all = text::IsBlank(query_name);
  const std::string prefix = std::string(query_name) + ".";
  std::vector<Ordenation> ordenations;
  std::string rest;  // the terms that stay in the dictionary for the other queries
  for (const auto& term : LimitedItems(entry->second, param_name, kMaxSortTerms, "termos de ordenação")) {
    if (!all && !text::StartsWithIgnoreCase(term, query_name)) {
      if (!rest.empty()) rest += ';';
      rest += term;
      continue;
    }
    // For the query name "qryHorarios", the term "qryHorarios.hora_ora,desc" becomes
    // "hora_ora,desc" before it is parsed.
    const std::string own = all ? term : text::EraseAllIgnoreCase(term, prefix);
    SortTerm sort = ParseSortTerm(own);
    Ordenation ordenation{std::move(sort.field), sql_.GetMacroName(sort.macro_base), std::move(sort.direction)};
    // A term that is no field with a direction is judged whole, as a filter's field is.
    const std::string field = sort.applicable ? ordenation.field_name.substr(0, ordenation.field_name.find(' ')) : own;
    // Writes must run first: while the columns are known it refuses a term that cannot be applied
    // with 400, and testing applicable first would drop that term silently.
    if (!Writes(param_name, field) || !sort.applicable) continue;
    client_names_.push_back({std::string(param_name), field});
    ordenations.push_back(std::move(ordenation));
  }
  // With "qryA.x;qryB.y" and the name "qryA", "qryB.y" stays for the next query; when every term
  // was taken the key remains with an empty value. Without a query name the dictionary is
  // unchanged, so a second call would apply the same terms again.
  if (!all) entry->second = std::move(rest);
  Sql().AddOrdenations(ordenations);
  return *this;
}

ParamsHandler& ParamsHandler::HandlerParams(const SortedCallback& before_sorted) {
  HandlerParamsFields();
  HandlerParamsCommands();
  if (before_sorted) before_sorted(Params(), CurrentQuery());
  HandlerParamsSort();
  // Preparation comes last because the statement must already hold the filters, the callback's
  // conditions and the ordering.
  PrepareForClientNames();
  return *this;
}

void ParamsHandler::PrepareForClientNames() {
  db::Query& query = CurrentQuery();
  // Without names from the client there is nobody to answer with 400, so an error of the statement
  // is left to appear when it is opened.
  if (query.GetConnection() == nullptr || client_names_.empty()) return;
  try {
    query.Prepare();
  } catch (const db::DatabaseError& error) {
    // Other database errors, such as a lost connection, say nothing about the request's names and
    // go on unchanged.
    if (!IsUnknownColumn(error)) throw;
    for (const auto& [param_name, field] : client_names_) {
      const size_t dot = field.find('.');
      const std::string_view column = std::string_view(field).substr(dot + 1);
      const std::string_view alias =
          dot == std::string::npos ? std::string_view() : std::string_view(field).substr(0, dot);
      // The alias is compared as well, because an engine that does not know "hor" in
      // "hor.hora_ora" may name only the alias in its message.
      if (NamesWord(error.what(), column) || (!alias.empty() && NamesWord(error.what(), alias))) {
        throw status::Invalid("Campo desconhecido no parâmetro " + param_name + ": " + field);
      }
    }
    // No name of the request stands in the message, so the unknown column belongs to the statement
    // itself and the engine's error is kept.
    throw;
  }
}

db::Query& ParamsHandler::Open() {
  db::Query& query = CurrentQuery();
  query.Open();
  return query;
}

}  // namespace params
