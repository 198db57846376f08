#include "params/params_handler.h"

#include <limits>
#include <stdexcept>

#include "params/field_reference.h"
#include "params/query_language.h"
#include "params/value_conversion.h"
#include "platform/text/text.h"

namespace params {
namespace {

constexpr std::int64_t kDefaultRows = 50;

// A paging key counts only with a value that is not blank.
const std::string* PagingValue(const QueryParamMap& params, const std::string& key) {
  const auto it = params.find(key);
  if (it == params.end() || text::IsBlank(it->second)) return nullptr;
  return &it->second;
}

std::int64_t IntegerOr(const std::string& text, std::int64_t fallback) {
  try {
    return ParseInteger(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  } catch (const ConversionError&) {
    return fallback;
  }
}

}  // namespace

ParamsHandler& ParamsHandler::Query(db::Query& query, std::string query_name) {
  query_ = &query;
  query_name_ = std::move(query_name);
  return *this;
}

ParamsHandler& ParamsHandler::QueryParams(QueryParamMap& params) {
  query_params_ = &params;
  return *this;
}

db::Query& ParamsHandler::CurrentQuery() const {
  if (query_ == nullptr) throw std::logic_error("[RequestParams] No query is set");
  return *query_;
}

QueryParamMap& ParamsHandler::Params() const {
  if (query_params_ == nullptr) throw std::logic_error("[RequestParams] No query parameters are set");
  return *query_params_;
}

ParamsHandler& ParamsHandler::SetPagination() {
  const QueryParamMap& params = Params();
  if (const std::string* ignore = PagingValue(params, "ignore-pagination"); ignore && *ignore == Text(SimNao::kSim)) {
    return *this;
  }
  db::FetchOptions& fetch = CurrentQuery().Fetch();
  fetch.max_rows = kDefaultRows;
  fetch.batch_size = kDefaultRows;
  fetch.skip_rows = 0;
  if (const std::string* limit = PagingValue(params, "limit")) {
    const std::int64_t rows = IntegerOr(*limit, kDefaultRows);
    fetch.max_rows = rows > 0 ? rows : -1;
    fetch.batch_size = rows > 0 ? rows : kDefaultRows;
  }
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
  sql_.SetGenerateFilterDescription(params.count("x-generate-filter-description") > 0);
  sql_.SetFindDataType(params.count("x-find-data-type") > 0);
}

ParamsHandler& ParamsHandler::HandlerParamsFields(std::string_view param_name) {
  const auto entry = Params().find(std::string(param_name));
  if (entry == Params().end()) return *this;
  ApplyRequestFlags();
  for (const auto& item : MergeIntervals(Split(entry->second, ';'))) {
    const auto parts = Split(item, ',');
    Filter filter;
    filter.field_name = parts[0];
    filter.macro_field = sql_.GetMacroName(parts[0]);
    if (parts.size() > 1) filter.condition = CondicaoFiltroFromKeyword(parts[1]);
    if (parts.size() > 2) filter.filters.assign(parts.begin() + 2, parts.end());
    if (!IsFieldReference(filter.field_name)) continue;
    sql_.SetQuery(&CurrentQuery()).AddFilter(std::move(filter));
  }
  return *this;
}

ParamsHandler& ParamsHandler::HandlerParamsCommands(std::string_view param_name) {
  const auto entry = Params().find(std::string(param_name));
  if (entry == Params().end()) return *this;
  ApplyRequestFlags();
  for (const auto& item : Split(entry->second, ';')) {
    const auto parts = Split(item, ',');
    Filter filter;
    filter.field_id = parts[0];
    filter.field_name = sql_.GetSQLCommand(parts[0]);
    filter.macro_field = sql_.GetMacroName("COMMAND");
    if (parts.size() > 1) filter.condition = CondicaoFiltroFromKeyword(parts[1]);
    if (parts.size() > 2) filter.filters.assign(parts.begin() + 2, parts.end());
    if (text::IsBlank(filter.field_id) || text::IsBlank(filter.field_name)) continue;
    sql_.SetQuery(&CurrentQuery()).AddFilter(std::move(filter));
  }
  return *this;
}

ParamsHandler& ParamsHandler::HandlerParamsSort(std::string_view param_name, std::string_view query_name) {
  QueryParamMap& params = Params();
  const std::string key(param_name);
  const auto entry = params.find(key);
  if (entry == params.end()) return *this;
  ApplyRequestFlags();
  const bool all = text::IsBlank(query_name);
  const std::string prefix = std::string(query_name) + ".";
  for (const auto& term : Split(entry->second, ';')) {
    if (all) {
      ApplySortTerm(term);
      continue;
    }
    if (!text::StartsWithIgnoreCase(term, query_name)) continue;
    ApplySortTerm(text::EraseAllIgnoreCase(term, prefix));
    std::string rest = text::EraseAllIgnoreCase(params[key], term);
    if (!rest.empty() && rest.front() == ';') rest.erase(0, 1);
    params[key] = std::move(rest);
  }
  return *this;
}

void ParamsHandler::ApplySortTerm(std::string_view term) {
  SortTerm sort = ParseSortTerm(term);
  Ordenation ordenation{std::move(sort.field), sql_.GetMacroName(sort.macro_base), std::move(sort.direction)};
  if (!sort.applicable) return;
  sql_.SetQuery(&CurrentQuery()).AddOrdenation(ordenation);
}

ParamsHandler& ParamsHandler::HandlerParams(const SortedCallback& before_sorted) {
  HandlerParamsFields();
  HandlerParamsCommands();
  if (before_sorted) before_sorted(Params(), CurrentQuery());
  return HandlerParamsSort();
}

db::Query& ParamsHandler::Open() {
  db::Query& query = CurrentQuery();
  query.Open();
  return query;
}

}  // namespace params
