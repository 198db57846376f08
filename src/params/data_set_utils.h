// Small operations on the text of hand-written statements that let code add conditions to them.
#pragma once

#include <string>
#include <string_view>

namespace params {

class DataSetUtils {
 public:
  // The statement without its sub-selects: every parenthesis that opens with "select" (a blank between them is
  // allowed) is dropped with everything up to its closing parenthesis. Line breaks become blanks first and runs of
  // blanks are squeezed, so only the statement's own words remain to be searched.
  static std::string RemoverSubSelect(std::string_view command_text);

  // " and " when the statement outside its sub-selects already holds "where" (a plain substring test, so a name
  // holding "where" counts too), else " where ".
  static std::string_view WhereAnd(std::string_view command_text);
};

}  // namespace params
