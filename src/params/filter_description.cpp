/*
 * Builds one Portuguese sentence part from a filter's condition, its values and the description of
 * its field. The condition picks the wording in a single switch, and the values are inserted as
 * the request wrote them, except for a month, which becomes its abbreviation. Nothing is kept
 * between calls.
 */
#include "params/filter_description.h"

#include <array>

#include "params/sql_condition.h"
#include "params/value_conversion.h"

namespace params {
namespace {

using C = CondicaoFiltro;

// The separator goes only between values: "1" and "2" give "1, 2", and an empty list gives an
// empty text.
std::string Join(const std::vector<std::string>& values, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += separator;
    text += values[i];
  }
  return text;
}

}  // namespace

std::string_view MonthAbbreviation(int month) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "fev", "mar", "abr", "mai", "jun",
                                                               "jul", "ago", "set", "out", "nov", "dez"};
  // The range is tested before the index is formed; month 3 reads entry 2, "mar", and 0 or 13
  // answers an empty view.
  return month >= 1 && month <= 12 ? kMonths[month - 1] : std::string_view();
}

std::string DescribeFilter(const Filter& filter, std::string_view field_description) {
  const std::string d(field_description);
  // A condition and its negation share one branch below, and this text tells them apart; INTERVALO
  // chooses its own wording.
  const std::string t(NegationText(filter.condition));
  // A missing value reads as empty text, so no branch reaches past the end of the list.
  const std::string v1 = filter.filters.empty() ? std::string() : filter.filters[0];
  const std::string v2 = filter.filters.size() < 2 ? std::string() : filter.filters[1];
  switch (filter.condition) {
    case C::IGUAL:
      // A stored command without "?" is a whole condition of its own: its description says everything.
      if (IsCommand(filter) && filter.field_name.find('?') == std::string::npos) return d;
      return d + " igual a " + v1;
    case C::MAIOR:
      return d + " seja maior que " + v1;
    case C::MAIOR_IGUAL:
      return d + " maior ou igual a " + v1;
    case C::MENOR:
      return d + " menor que " + v1;
    case C::MENOR_IGUAL:
      return d + " menor ou igual a " + v1;
    case C::DIFERENTE:
      return d + " diferente de " + v1;
    case C::COMECE:
    case C::COMECE_NAO:
      return d + " que " + t + " comece com " + v1;
    case C::CONTENHA:
    case C::CONTENHA_NAO:
      return d + " que " + t + " contenha " + v1;
    case C::TERMINE:
    case C::TERMINE_NAO:
      return d + " que " + t + "termine com " + v1;
    case C::NAO_NULO:
    case C::NULO:
      return d + " " + t + "nulo";
    case C::SEQUENCIA:
    case C::SEQUENCIA_NAO:
      return d + " " + t + "seja (" + Join(filter.filters, ", ") + ")";
    case C::INTERVALO:
    case C::INTERVALO_NAO:
      return d + " " + (filter.condition == C::INTERVALO_NAO ? "não esteja" : "") + " entre " + v1 + " à " + v2;
    case C::MES_IGUAL:
      // The one branch that parses its value: "3" is read as 3 and written as "mar".
      return "Mês da data de " + d + " igual a " +
             std::string(MonthAbbreviation(static_cast<int>(ParseInteger(v1, 1, 12))));
    case C::ANO_IGUAL:
      return "Ano da data de " + d + " igual a " + v1;
  }
  // Reached only by a condition that no case lists; the description then stands alone.
  return d;
}

}  // namespace params
