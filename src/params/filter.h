// The records the request parameters fill and the SQL builder writes: one filter condition, one ordering term.
#pragma once

#include <string>
#include <vector>

#include "params/condicao_filtro.h"

namespace params {

struct Filter {
  // A field filter: the column as the statement names it (age.descricao_age). A command filter: the stored SQL
  // fragment, in which "?" marks where the operator and its parameter go.
  std::string field_name;
  // The stored command's id; empty for a field filter. Decides between the field and the command form.
  std::string field_id;
  // The parameter base name.
  std::string macro_field;
  // The statement macro that receives the condition; empty means the statement's text.
  std::string macro_sql;
  CondicaoFiltro condition = CondicaoFiltro::IGUAL;
  std::vector<std::string> filters;
};

struct Ordenation {
  std::string field_name;
  std::string macro_field;
  // "asc" or "desc" written after the expression; empty writes none.
  std::string ordenation;
};

}  // namespace params
