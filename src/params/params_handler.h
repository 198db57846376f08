// The query language of list requests applied to a query: "fields" filter items, "commands" stored filter
// commands, "sort" terms and the paging keys "limit", "offset" and "ignore-pagination". Items become records for
// the SQL builder; paging becomes the query's fetch window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/sql_handler.h"
#include "platform/db/query.h"

namespace params {

using QueryParamMap = std::map<std::string, std::string>;
// Runs after the filters and before the ordering, so a caller can add conditions of its own.
using SortedCallback = std::function<void(QueryParamMap& query_params, db::Query& query)>;

class ParamsHandler {
 public:
  explicit ParamsHandler(DataDictionaryMaker make_data_dictionary = {}) : sql_(std::move(make_data_dictionary)) {}

  // The query to work on and the name by which sort terms address it ("qryHorarios.hora_ora,desc"). Not owned.
  ParamsHandler& Query(db::Query& query, std::string query_name = {});
  // The query whose fields are the columns that the request may name, alone or behind an alias, and whose types and
  // text lengths its values must fit: a list's count statement takes the list's. Until set (each Query resets it)
  // the query itself. Not owned.
  ParamsHandler& Columns(db::Query& columns);
  // The request's query dictionary, not owned: sorting by query name takes the terms it applied out of it.
  ParamsHandler& QueryParams(QueryParamMap& params);

  // 50 rows from the first unless "limit"/"offset" say otherwise, never more than `max_rows`; "ignore-pagination"
  // of exactly "S" leaves the fetch window alone. A limit of zero or below, or one that is no whole number, means
  // the 50 rows; a negative offset skips nothing.
  ParamsHandler& SetPagination(std::int64_t max_rows);
  ParamsHandler& InjectSQL(bool value);

  // Filter items of the key: field[,keyword[,value...]] separated by ";". An item with a blank field is ignored.
  // While the columns are known (their query is prepared or has a connection) any other field must be one of them;
  // while they are not, an item whose field is not a field reference is ignored. Answered with 400 naming the
  // parameter: a value that is not UTF-8, an unknown keyword, a field that is not a column, a value its condition
  // lacks, a month or year condition on a column that holds no date, a value longer than its text column, more than
  // 10 filters on columns of long text (each costs a scan of texts), more than 100 items and a list of more than
  // 1000 values.
  ParamsHandler& HandlerParamsFields(std::string_view param_name = "fields");
  // Command items of the key: id[,keyword[,value...]]; unknown ids are ignored. Limited as the filter items.
  ParamsHandler& HandlerParamsCommands(std::string_view param_name = "commands");
  // Sort terms of the key, at most 20 (else 400); with a query name only the terms that begin with it, which then
  // leave the dictionary. A blank term is ignored; a term that is not a column (or, while the columns are not known,
  // not a field reference with an optional direction) is answered with 400, or ignored, as a filter's field.
  ParamsHandler& HandlerParamsSort(std::string_view param_name = "sort", std::string_view query_name = {});
  ParamsHandler& HandlerParamsSortByQueryName() { return HandlerParamsSort("sort", query_name_); }
  // Fields, commands, the callback, then all sort terms. A query with a connection is then prepared, so that a
  // column of the request that its tables do not have is answered 400 naming the parameter and the column.
  ParamsHandler& HandlerParams(const SortedCallback& before_sorted = {});

  const std::string& GetFilterDescription() const { return sql_.GetFilterDescription(); }
  db::Query& Open();

 private:
  db::Query& CurrentQuery() const;
  db::Query& ColumnsQuery() const { return columns_ != nullptr ? *columns_ : CurrentQuery(); }
  // Prepares the columns' query when it has a connection and no fields yet; whether its fields are known.
  bool ColumnsKnown();
  // The column that `field` (a column, or alias.column) names; null while the columns are not known.
  const db::Field* ColumnNamed(std::string_view field);
  // Whether the request's `field` goes into the statement: see HandlerParamsFields.
  bool Writes(std::string_view param_name, const std::string& field);
  SQLHandler& Sql();
  QueryParamMap& Params() const;
  // The builder's switches follow the request flags, reset whenever a key is applied.
  void ApplyRequestFlags();
  void PrepareForClientNames();

  SQLHandler sql_;
  db::Query* query_ = nullptr;
  db::Query* columns_ = nullptr;
  std::string query_name_;
  QueryParamMap* query_params_ = nullptr;
  // The parameter and the field of every filter and sort term applied to the query from the request.
  std::vector<std::pair<std::string, std::string>> client_names_;
};

}  // namespace params
