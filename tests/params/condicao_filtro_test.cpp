/*
 * Pins down the vocabulary of filter conditions: keyword, Portuguese description, how many values
 * each uses, and its negation, plus the lookup from keyword back to condition. The tests walk the
 * enumeration by number, so they rely on its values running from 0 to kCondicaoFiltroCount - 1
 * without gaps.
 */
#include "params/condicao_filtro.h"

#include <gtest/gtest.h>

namespace params {
namespace {

TEST(CondicaoFiltroTest, EveryConditionConvertsToItsKeywordAndBack) {
  for (int i = 0; i < kCondicaoFiltroCount; ++i) {
    const auto condition = static_cast<CondicaoFiltro>(i);
    EXPECT_EQ(CondicaoFiltroFromKeyword(Keyword(condition)), condition) << Keyword(condition);
  }
}

TEST(CondicaoFiltroTest, Vocabulary) {
  struct Case {
    CondicaoFiltro condition;
    const char* keyword;
    const char* description;
    ValueCount values;
    bool negated;
  };
  using C = CondicaoFiltro;
  // Rows stand in enumerator order. Negation is a property of its own, not a matter of meaning:
  // DIFERENTE is not negated, while NAO_NULO is.
  const Case cases[] = {
      {C::IGUAL, "eq", "Igual", ValueCount::kFirst, false},
      {C::MAIOR, "gt", "Maior", ValueCount::kFirst, false},
      {C::MAIOR_IGUAL, "ge", "Maior ou igual", ValueCount::kFirst, false},
      {C::MENOR, "lt", "Menor", ValueCount::kFirst, false},
      {C::MENOR_IGUAL, "le", "Menor ou igual", ValueCount::kFirst, false},
      {C::DIFERENTE, "ne", "Diferente", ValueCount::kFirst, false},
      {C::INTERVALO, "gap", "Intervalo", ValueCount::kFirstTwo, false},
      {C::COMECE, "begin", "Que comece", ValueCount::kFirst, false},
      {C::CONTENHA, "c", "Que contenha", ValueCount::kFirst, false},
      {C::TERMINE, "eeq", "Que termine", ValueCount::kFirst, false},
      {C::NAO_NULO, "nnull", "Que não seja nulo", ValueCount::kNone, true},
      {C::NULO, "null", "Nulo", ValueCount::kNone, false},
      {C::SEQUENCIA, "seq", "Conjunto", ValueCount::kAll, false},
      {C::INTERVALO_NAO, "ngap", "Fora do Intervalo", ValueCount::kFirstTwo, true},
      {C::COMECE_NAO, "nbegin", "Que não comece", ValueCount::kFirst, true},
      {C::CONTENHA_NAO, "nc", "Que não contenha", ValueCount::kFirst, true},
      {C::TERMINE_NAO, "neeq", "Que não termine", ValueCount::kFirst, true},
      {C::SEQUENCIA_NAO, "nseq", "Fora do Conjunto", ValueCount::kAll, true},
      {C::MES_IGUAL, "meq", "Mês igual", ValueCount::kFirst, false},
      {C::ANO_IGUAL, "yeq", "Ano igual", ValueCount::kFirst, false},
  };
  // Stops before the loop when a condition is added or removed without its row here.
  ASSERT_EQ(std::size(cases), static_cast<size_t>(kCondicaoFiltroCount));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Ties each row's index to the enumerator's number, so reordering the enumeration fails even
    // if the texts still match.
    EXPECT_EQ(static_cast<size_t>(c.condition), i);
    EXPECT_EQ(Keyword(c.condition), c.keyword);
    EXPECT_EQ(Description(c.condition), c.description);
    EXPECT_EQ(ValuesUsed(c.condition), c.values) << c.keyword;
    EXPECT_EQ(IsNegated(c.condition), c.negated) << c.keyword;
    // The SQL form carries a blank on both sides and the display form only one behind it, so each
    // can be joined to other text directly.
    EXPECT_EQ(NegationSQL(c.condition), c.negated ? " not " : "") << c.keyword;
    EXPECT_EQ(NegationText(c.condition), c.negated ? "não " : "") << c.keyword;
  }
}

TEST(CondicaoFiltroTest, OnlyTheTwentyKeywordsAreConditions) {
  // Blanks around a keyword are not trimmed, and a longer word that starts with a keyword, such as
  // yeq2, is no match.
  for (const char* keyword : {"foo", "", " eq", "eq ", "in", "like", "yeq2"}) {
    EXPECT_EQ(CondicaoFiltroFromKeyword(keyword), std::nullopt) << keyword;
  }
  EXPECT_EQ(CondicaoFiltroFromKeyword("yeq"), CondicaoFiltro::ANO_IGUAL);
}

// Lookup ignores case, although Keyword gives the lower-case form.
TEST(CondicaoFiltroTest, KeywordsMatchInAnyCase) {
  EXPECT_EQ(CondicaoFiltroFromKeyword("EQ"), CondicaoFiltro::IGUAL);
  EXPECT_EQ(CondicaoFiltroFromKeyword("Ne"), CondicaoFiltro::DIFERENTE);
  EXPECT_EQ(CondicaoFiltroFromKeyword("nSEQ"), CondicaoFiltro::SEQUENCIA_NAO);
  EXPECT_EQ(CondicaoFiltroFromKeyword("MEQ"), CondicaoFiltro::MES_IGUAL);
}

TEST(CondicaoFiltroTest, SimNaoTexts) {
  EXPECT_EQ(Text(SimNao::kSim), "S");
  EXPECT_EQ(Text(SimNao::kNao), "N");
}

}  // namespace
}  // namespace params
