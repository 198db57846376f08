/*
 * Answers questions about a filter condition from one constant table, whose row number is the
 * enumerator's numeric value. A keyword is searched for row by row and its position becomes the
 * condition; the other lookups go straight from condition to row. The order of the rows and of the
 * enumeration must therefore change together.
 */
#include "params/condicao_filtro.h"

#include <array>

#include "platform/text/text.h"

namespace params {
namespace {

// A new enumerator needs a row at the same position and a higher kCondicaoFiltroCount. Too many
// rows do not compile, but a missing one leaves an empty entry at the end without an error.
struct Entry {
  std::string_view keyword;
  std::string_view description;
  ValueCount values;
  // Decides the "not" texts alone. "ne" has false here, so NegationSQL gives nothing for it.
  bool negated;
};

// In the order of the enumeration.
constexpr std::array<Entry, kCondicaoFiltroCount> kEntries = {{
    {"eq", "Igual", ValueCount::kFirst, false},
    {"gt", "Maior", ValueCount::kFirst, false},
    {"ge", "Maior ou igual", ValueCount::kFirst, false},
    {"lt", "Menor", ValueCount::kFirst, false},
    {"le", "Menor ou igual", ValueCount::kFirst, false},
    {"ne", "Diferente", ValueCount::kFirst, false},
    {"gap", "Intervalo", ValueCount::kFirstTwo, false},
    {"begin", "Que comece", ValueCount::kFirst, false},
    {"c", "Que contenha", ValueCount::kFirst, false},
    {"eeq", "Que termine", ValueCount::kFirst, false},
    {"nnull", "Que não seja nulo", ValueCount::kNone, true},
    {"null", "Nulo", ValueCount::kNone, false},
    {"seq", "Conjunto", ValueCount::kAll, false},
    {"ngap", "Fora do Intervalo", ValueCount::kFirstTwo, true},
    {"nbegin", "Que não comece", ValueCount::kFirst, true},
    {"nc", "Que não contenha", ValueCount::kFirst, true},
    {"neeq", "Que não termine", ValueCount::kFirst, true},
    {"nseq", "Fora do Conjunto", ValueCount::kAll, true},
    {"meq", "Mês igual", ValueCount::kFirst, false},
    {"yeq", "Ano igual", ValueCount::kFirst, false},
}};

// The index is not checked, so the condition must be one of the declared enumerators.
const Entry& EntryOf(CondicaoFiltro condition) {
  return kEntries[static_cast<size_t>(condition)];
}

}  // namespace

std::optional<CondicaoFiltro> CondicaoFiltroFromKeyword(std::string_view keyword) {
  for (size_t i = 0; i < kEntries.size(); ++i) {
    // Whole keywords are compared, so "nc" does not match "c"; "GE" matches row 2, which is
    // MAIOR_IGUAL.
    if (text::EqualsIgnoreCase(kEntries[i].keyword, keyword)) return static_cast<CondicaoFiltro>(i);
  }
  return std::nullopt;
}

std::string_view Keyword(CondicaoFiltro condition) {
  return EntryOf(condition).keyword;
}
std::string_view Description(CondicaoFiltro condition) {
  return EntryOf(condition).description;
}
ValueCount ValuesUsed(CondicaoFiltro condition) {
  return EntryOf(condition).values;
}
bool IsNegated(CondicaoFiltro condition) {
  return EntryOf(condition).negated;
}
std::string_view NegationSQL(CondicaoFiltro condition) {
  return IsNegated(condition) ? " not " : "";
}
std::string_view NegationText(CondicaoFiltro condition) {
  return IsNegated(condition) ? "não " : "";
}

std::string_view Text(SimNao value) {
  return value == SimNao::kSim ? "S" : "N";
}

}  // namespace params
