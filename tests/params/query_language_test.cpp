/*
 * Covers the text steps that turn a raw parameter into items before any SQL is written. Split cuts
 * the text, MergeIntervals folds matching bounds on one field, and ParseSortTerm takes an ordering
 * term apart and says whether it may be applied. They are tested as functions of their input
 * alone, without a query or a handler.
 */
#include "params/query_language.h"

#include <gtest/gtest.h>

namespace params {
namespace {

using Items = std::vector<std::string>;

TEST(QueryLanguageTest, SplitKeepsEmptyPieces) {
  // Even an empty text yields one piece, and blanks around a piece are kept.
  EXPECT_EQ(Split("", ';'), Items{""});
  EXPECT_EQ(Split(";;", ';'), (Items{"", "", ""}));
  EXPECT_EQ(Split("a,eq, 1 ", ','), (Items{"a", "eq", " 1 "}));
}

TEST(QueryLanguageTest, IntervalPairsMergeIntoEqualities) {
  struct Case {
    Items items;
    Items expected;
  };
  // The equality takes the place of the later bound, so "x,eq,1" moves ahead of it. A strict bound
  // paired with an inclusive one is left alone, as are bounds on different fields or without a
  // value.
  const Case cases[] = {
      {{"dta,ge,01/02/2024", "dta,le,01/02/2024"}, {"dta,eq,01/02/2024"}},
      {{"dta,ge,01/02/2024", "dta,le,28/02/2024"}, {"dta,ge,01/02/2024", "dta,le,28/02/2024"}},
      {{"n,gt,5", "x,eq,1", "n,lt,5"}, {"x,eq,1", "n,eq,5"}},
      {{"n,lt,5", "n,gt,5"}, {"n,eq,5"}},
      {{"n,gt,5", "n,le,5"}, {"n,gt,5", "n,le,5"}},
      {{"n,gt,5", "m,lt,5"}, {"n,gt,5", "m,lt,5"}},
      {{"n,gt", "n,lt"}, {"n,gt", "n,lt"}},
      {{"n,ge,1,x", "n,le,1"}, {"n,eq,1"}},
      {{"n,ge,1", "n,le,1", "n,ge,1", "n,le,1"}, {"n,eq,1", "n,eq,1"}},
      {{"a,eq,1", "", "b,c,x"}, {"a,eq,1", "", "b,c,x"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MergeIntervals(c.items), c.expected) << c.items.front();
}

TEST(QueryLanguageTest, SortTerms) {
  struct Case {
    const char* term;
    const char* field;
    const char* direction;
    const char* macro_base;
    bool applicable;
  };
  // A direction counts behind a comma only in lower case; "id_age,DESC" stays whole as the field
  // and is not applicable. With "a,b,desc" the pieces between field and direction are skipped.
  const Case cases[] = {
      {"descricao_age,desc", "descricao_age", "desc", "descricao_age", true},
      {"age.id_age,asc", "age.id_age", "asc", "age.id_age", true},
      {"id_age", "id_age", "", "id_age", true},
      {"id_age desc", "id_age desc", "", "id_age desc", true},
      {"id_age DESC", "id_age DESC", "", "id_age DESC", true},
      {"a,b,desc", "a", "desc", "a", true},
      {"id_age,DESC", "id_age,DESC", "", "id_ageDESC", false},
      {"upper(name)", "upper(name)", "", "uppername", false},
      {"upper(name),desc", "upper(name)", "desc", "upper(name)", false},
      {"1=1,desc", "1=1", "desc", "1=1", false},
      {"id_age,desc;drop", "id_age", "desc;drop", "id_age", false},
      {"user,asc", "user", "asc", "user", false},
      {"", "", "", "", false},
  };
  for (const auto& c : cases) {
    const SortTerm term = ParseSortTerm(c.term);
    EXPECT_EQ(term.field, c.field) << c.term;
    EXPECT_EQ(term.direction, c.direction) << c.term;
    EXPECT_EQ(term.macro_base, c.macro_base) << c.term;
    EXPECT_EQ(term.applicable, c.applicable) << c.term;
  }
}

}  // namespace
}  // namespace params
