// What a list statement may look like after the request parameters have been applied to it: the base statement,
// then an optional WHERE clause of conditions made only of field references (a pattern's field may be cast to text),
// placeholders (or quoted literals in inline mode) and the builder's fixed operators, an optional ORDER BY of field
// references, each with an optional direction and the placement of nulls that goes with it (first going up, last
// going down), and the engine's fetch window. Anything else means outside text reached the SQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct ShapeRules {
  std::string base;       // the processed text must begin with it
  bool literals = false;  // values may be quoted literals (inline mode) instead of "?"
  // The fetch window as PostgreSQL writes it ("limit n", "offset n") instead of Firebird ("offset n rows", "fetch
  // first|next n rows only").
  bool postgresql = false;
  // When not empty, the only columns a field reference may name (alone or behind an alias), in any case.
  std::vector<std::string> columns;
  // Stored command fragments: in a month or year condition the fragment stands where a field would.
  std::vector<std::string> fragments;
};

// Empty when `sql` has an allowed shape, else what is wrong and where.
std::string ShapeError(std::string_view sql, const ShapeRules& rules);

}  // namespace fuzz
