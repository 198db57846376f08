// Names the first table that a statement reads, as the change log and the required-field check need it.
#pragma once

#include <string>
#include <string_view>

namespace params {

// The first table named after the FROM of the statement's outer level, as it is written: a qualified name keeps
// its qualifier ("owner.table"), a quoted name loses its quotes but keeps its case, an alias is left out. FROM
// words inside literals, comments, quoted names and parentheses (extract(year from x)) do not count. A table named
// through an "&name" macro reads as "&name", so the caller can look the macro up. Empty when the statement has no
// such FROM or no name follows it.
std::string FirstTableName(std::string_view sql);

}  // namespace params
