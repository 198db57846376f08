// The only shapes in which a name from a query string may reach SQL text: a column, alone or behind its alias.
#pragma once

#include <string_view>

namespace params {

// One identifier of letters, digits and "_" that does not begin with a digit, or two joined by one "." (alias and
// column). An identifier that stands alone must not be an SQL reserved word or context variable (user,
// current_timestamp, row_count, ...): those would read the session instead of a column.
bool IsFieldReference(std::string_view text);

// A field reference optionally followed by one blank and "asc" or "desc" in any case.
bool IsSortReference(std::string_view text);

// "asc" or "desc" in any case.
bool IsDirection(std::string_view text);

}  // namespace params
