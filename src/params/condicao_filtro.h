// The filter conditions of the query language: keyword as a query string writes it, description for people, how
// many values a condition takes, and whether it is a negation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace params {

enum class CondicaoFiltro : std::uint8_t {
  IGUAL,
  MAIOR,
  MAIOR_IGUAL,
  MENOR,
  MENOR_IGUAL,
  DIFERENTE,
  INTERVALO,
  COMECE,
  CONTENHA,
  TERMINE,
  NAO_NULO,
  NULO,
  SEQUENCIA,
  INTERVALO_NAO,
  COMECE_NAO,
  CONTENHA_NAO,
  TERMINE_NAO,
  SEQUENCIA_NAO,
  MES_IGUAL,
  ANO_IGUAL,
};
inline constexpr int kCondicaoFiltroCount = 20;

// The twenty keywords in any letter case; none for any other text.
std::optional<CondicaoFiltro> CondicaoFiltroFromKeyword(std::string_view keyword);
std::string_view Keyword(CondicaoFiltro condition);
std::string_view Description(CondicaoFiltro condition);

// How many of an item's values a condition uses.
enum class ValueCount { kNone, kFirst, kFirstTwo, kAll };
ValueCount ValuesUsed(CondicaoFiltro condition);

bool IsNegated(CondicaoFiltro condition);
// " not " for a negated condition, else empty.
std::string_view NegationSQL(CondicaoFiltro condition);
// "não " for a negated condition, else empty.
std::string_view NegationText(CondicaoFiltro condition);

// The yes/no flag; the request parameters compare with the text form of yes.
enum class SimNao : std::uint8_t { kNao, kSim };
std::string_view Text(SimNao value);

}  // namespace params
