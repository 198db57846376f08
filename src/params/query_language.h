// The text rules of the list-request query language: items cut at ";", parts at ",", interval pairs merged into
// equalities, sort terms split into field and direction. Nothing is trimmed, unquoted or unescaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace params {

// Every piece between the separators, empty ones included.
std::vector<std::string> Split(std::string_view text, char separator);

// Walks the items in order; an item with at least three parts whose keyword is gt, ge, lt or le (in any case) and
// whose mirror (lt, le, gt, ge on the same field and first value) is also in the list is removed together with its
// mirror, and "field,eq,value" is appended at the end.
std::vector<std::string> MergeIntervals(std::vector<std::string> items);

struct SortTerm {
  std::string field;       // the expression written after ORDER BY
  std::string direction;   // empty when the term carries none
  std::string macro_base;  // what the parameter base name is made from
  // False for a term that is not a field reference with an optional asc/desc (a function call, an expression,
  // a blank): such a term is never written.
  bool applicable = false;
};

// A term holding ",asc" or ",desc" (lower case) is cut at ",": the first part is the field, the last the
// direction. Any other term is taken whole, its direction, if any, behind one blank.
SortTerm ParseSortTerm(std::string_view term);

}  // namespace params
