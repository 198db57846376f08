/*
 * Fixes the Portuguese sentence that DescribeFilter builds from a caption, a condition and the
 * filter's values. The filters are built by hand as aggregates, so neither parsing nor a database
 * takes part. The expected texts are compared byte for byte, doubled blanks included, so a change
 * of spacing in the wording fails here.
 */
#include "params/filter_description.h"

#include <gtest/gtest.h>

namespace params {
namespace {

using C = CondicaoFiltro;

TEST(FilterDescriptionTest, EveryCondition) {
  struct Case {
    C condition;
    std::vector<std::string> values;
    const char* expected;
  };
  // A list joins its values with ", " inside brackets, while an interval places its two values
  // around "à". The month condition turns "2" into "fev", but the year is printed as it came.
  const Case cases[] = {
      {C::IGUAL, {"5"}, "Código igual a 5"},
      {C::MAIOR, {"5"}, "Código seja maior que 5"},
      {C::MAIOR_IGUAL, {"5"}, "Código maior ou igual a 5"},
      {C::MENOR, {"5"}, "Código menor que 5"},
      {C::MENOR_IGUAL, {"5"}, "Código menor ou igual a 5"},
      {C::DIFERENTE, {"5"}, "Código diferente de 5"},
      {C::COMECE, {"ab"}, "Código que  comece com ab"},
      {C::COMECE_NAO, {"ab"}, "Código que não  comece com ab"},
      {C::CONTENHA, {"ab"}, "Código que  contenha ab"},
      {C::CONTENHA_NAO, {"ab"}, "Código que não  contenha ab"},
      {C::TERMINE, {"ab"}, "Código que termine com ab"},
      {C::TERMINE_NAO, {"ab"}, "Código que não termine com ab"},
      {C::NAO_NULO, {}, "Código não nulo"},
      {C::NULO, {}, "Código nulo"},
      {C::SEQUENCIA, {"1", "2", "3"}, "Código seja (1, 2, 3)"},
      {C::SEQUENCIA_NAO, {"1", "2"}, "Código não seja (1, 2)"},
      {C::INTERVALO, {"1", "9"}, "Código  entre 1 à 9"},
      {C::INTERVALO_NAO, {"1", "9"}, "Código não esteja entre 1 à 9"},
      {C::MES_IGUAL, {"2"}, "Mês da data de Código igual a fev"},
      {C::ANO_IGUAL, {"2024"}, "Ano da data de Código igual a 2024"},
  };
  for (const auto& c : cases) {
    // The subject of the sentence is the caption passed as second argument; the column age.id_age
    // must not show up in the result.
    const Filter filter{"age.id_age", "", "id_age_0", "", c.condition, c.values};
    EXPECT_EQ(DescribeFilter(filter, "Código"), c.expected);
  }
}

TEST(FilterDescriptionTest, MonthNames) {
  const char* names[] = {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"};
  for (int month = 1; month <= 12; ++month) {
    const Filter filter{"dta", "", "dta_0", "", C::MES_IGUAL, {std::to_string(month)}};
    EXPECT_EQ(DescribeFilter(filter, "Data"), std::string("Mês da data de Data igual a ") + names[month - 1]);
  }
  // Months outside 1 to 12 yield an empty text instead of reading past the twelve names.
  EXPECT_EQ(MonthAbbreviation(0), "");
  EXPECT_EQ(MonthAbbreviation(13), "");
}

TEST(FilterDescriptionTest, CommandEqualityWithoutPlaceholderIsItsDescriptionAlone) {
  // Without a "?" and without values there is nothing to compare, so "igual a" is left out. The
  // second filter has both, and its value A follows the caption.
  const Filter whole{"situacao_age = 'A'", "3", "COMMAND_0", "", C::IGUAL, {}};
  EXPECT_EQ(DescribeFilter(whole, "Somente ativos"), "Somente ativos");
  const Filter with_value{"situacao_age ?", "3", "COMMAND_0", "", C::IGUAL, {"A"}};
  EXPECT_EQ(DescribeFilter(with_value, "Situação"), "Situação igual a A");
}

TEST(FilterDescriptionTest, TextsAreNeverPatterns) {
  // Both the caption and the value hold percent marks, which would be swallowed or replaced if
  // either were used as a format string.
  const Filter filter{"x", "", "x_0", "", C::IGUAL, {"%s%d"}};
  EXPECT_EQ(DescribeFilter(filter, "100% %s"), "100% %s igual a %s%d");
}

}  // namespace
}  // namespace params
