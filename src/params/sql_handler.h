// Turns filter and ordering records into SQL on a hand-written statement: conditions and ORDER BY terms go into
// the statement's "filters" and "sort" macros when it has them, else onto new lines at its end; values are bound
// as parameters converted to their column's type (or, in inline mode, written as quoted literals); and a
// Portuguese description of every filter can be collected for the listing's heading.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "params/data_dictionary.h"
#include "params/filter.h"
#include "platform/db/field_type.h"
#include "platform/db/query.h"

namespace params {

// Makes the data dictionary when a command, a description or a command's column is first needed.
using DataDictionaryMaker = std::function<std::unique_ptr<DataDictionary>()>;

class SQLHandler {
 public:
  explicit SQLHandler(DataDictionaryMaker make_data_dictionary = {}, db::Query* query = nullptr)
      : make_data_dictionary_(std::move(make_data_dictionary)), query_(query) {}

  // The counter, the description and the dictionary survive a move to another query.
  SQLHandler& SetQuery(db::Query* query) {
    query_ = query;
    return *this;
  }
  // The query whose fields give the types of the columns that filters name: a list's count statement lists none of
  // them. Null (the default) means the query itself. Not owned.
  SQLHandler& SetColumns(db::Query* columns) {
    columns_ = columns;
    return *this;
  }
  SQLHandler& SetGenerateFilterDescription(bool value) {
    generate_filter_description_ = value;
    return *this;
  }
  // Allows the catalogue to be asked for the type of any value whose column the query does not list.
  SQLHandler& SetFindDataType(bool value) {
    find_data_type_ = value;
    return *this;
  }
  // Values written into the text as quoted literals instead of being bound; no description is made then.
  bool InjectSQL() const { return inject_sql_; }
  void SetInjectSQL(bool value) { inject_sql_ = value; }

  // A new parameter base name: the part after the first "." (when there is one), "_" and the counter, which
  // every call advances.
  std::string GetMacroName(std::string_view value);
  // The stored fragment of a command id; empty for a blank id.
  std::string GetSQLCommand(std::string_view field_id);

  // Writes one condition and binds its values. The field must be a field reference; values are checked and
  // converted before anything is written, so a rejected filter (400) leaves the statement as it was.
  void AddFilter(Filter filter);
  // The same for many filters at once, in order: all are checked and converted first, then the statement's text
  // changes once and every value is bound, so the work grows with the size of the filters alone.
  void AddFilters(std::vector<Filter> filters);
  // The expression must be a field reference (optionally with one blank and a direction), the direction asc or
  // desc; anything else is refused with 400.
  void AddOrdenation(const Ordenation& ordenation);
  // The same for many terms at once, in order; all are checked before the statement changes.
  void AddOrdenations(const std::vector<Ordenation>& ordenations);

  const std::string& GetFilterDescription() const { return filter_description_; }

 private:
  DataDictionary& GetDataDictionary();
  db::Query& Query() const;
  db::FieldType ResolveFieldType(std::string_view name);
  // Writes the condition of each filter into its macro or onto the statement's text.
  void AppendConditions(const std::vector<Filter>& filters, const std::vector<std::string>& conditions);
  void AddDescription(const Filter& filter);

  DataDictionaryMaker make_data_dictionary_;
  std::unique_ptr<DataDictionary> data_dictionary_;
  std::int32_t macro_count_ = 0;
  std::string filter_description_;
  db::Query* query_;
  db::Query* columns_ = nullptr;
  bool generate_filter_description_ = false;
  bool find_data_type_ = false;
  bool inject_sql_ = false;
};

}  // namespace params
