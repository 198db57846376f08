// The SQL text of one filter condition and the parameters it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "params/filter.h"

namespace params {

struct ConditionParameter {
  std::string name;
  size_t value_index;  // which of the filter's values it takes
};

struct ConditionSql {
  // Begins with " and ", ready to continue a WHERE clause.
  std::string text;
  std::vector<ConditionParameter> parameters;
};

// The field form when the filter has no command id, else the command form: the stored fragment with every "?"
// replaced, by plain text replacement, by the operator piece (negation and pattern pieces filled in first). The
// fragment is never used as a format pattern, so "%" in it stays as it is.
// With `field_as_text`, the field form of a pattern condition (starts, contains, ends with) casts its field to text:
// a column that is not text is not cast for LIKE by every engine.
ConditionSql BuildCondition(const Filter& filter, bool field_as_text = false);

// The condition with every parameter reference replaced by its value as a quoted SQL literal (quotes doubled).
std::string InlineValues(const ConditionSql& condition, const std::vector<std::string>& values);

// A stored command without "?" is a whole condition of its own and takes no value (but for month and year, which
// put the fragment in the field's place); every other condition takes the values of its kind.
bool TakesValues(const Filter& filter);

// Rejects, with 400 and a "[RequestParams] " message naming the item, a filter that lacks a value its condition
// needs: a comparison, pattern, month or year without a value, an interval with fewer than two, a list with none,
// a month outside 1 to 12. A month that is no integer fails with ConversionError.
void RequireValues(const Filter& filter);

// The item as the query string wrote it (id or field, keyword, values), for messages.
std::string ItemText(const Filter& filter);

bool IsCommand(const Filter& filter);

// Starts, contains or ends with (negated or not): a LIKE condition.
bool IsPattern(CondicaoFiltro condition);

}  // namespace params
