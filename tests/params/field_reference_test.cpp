/*
 * Pins down which request texts may be written into a statement as a column or an ordering term,
 * since SQL cannot bind a name the way it binds a value. IsFieldReference and IsSortReference are
 * plain predicates on text, so each test runs a table of literals through one of them, with no
 * database and no shared state.
 */
#include "params/field_reference.h"

#include <gtest/gtest.h>

namespace params {
namespace {

TEST(FieldReferenceTest, OnlyColumnsAloneOrBehindAnAliasPass) {
  struct Case {
    const char* text;
    bool field;
  };
  // A part starts with a letter or an underscore, and at most one dot joins two parts. Bare words
  // such as user or current_date are refused whatever their letter case, because SQL would read
  // them as something other than a column.
  const Case cases[] = {
      {"descricao_age", true},
      {"age.descricao_age", true},
      {"ID_AGE", true},
      {"a1.b2", true},
      {"_x", true},
      {"age.user", true},  // qualified: a column, never the session's user
      {"", false},
      {"a.", false},
      {".a", false},
      {"a.b.c", false},
      {"a b", false},
      {"1=1", false},
      {"2", false},  // a number, and its parameter name 2_0 would be no parameter
      {"t.2x", false},
      {"2x.a", false},
      {"a;drop table agendamento", false},
      {"a--", false},
      {"upper(name)", false},
      {"a'b", false},
      {"a\"b", false},
      {"a/**/b", false},
      {"açúcar", false},
      {"user", false},
      {"USER", false},
      {"current_user", false},
      {"Current_Role", false},
      {"current_connection", false},
      {"current_transaction", false},
      {"current_date", false},
      {"current_time", false},
      {"current_timestamp", false},
      {"localtime", false},
      {"localtimestamp", false},
      {"row_count", false},
      {"select", false},
      {"null", false},
      {"gdscode", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsFieldReference(c.text), c.field) << c.text;
}

TEST(FieldReferenceTest, SortReferencesTakeOneDirectionBehindOneBlank) {
  struct Case {
    const char* text;
    bool sort;
  };
  // The part before the blank has to pass as a field by itself, so "user desc" fails although its
  // direction is fine.
  const Case cases[] = {
      {"id_age", true},
      {"age.id_age desc", true},
      {"id_age ASC", true},
      {"id_age Desc", true},
      {"id_age  desc", false},
      {"id_age down", false},
      {"id_age desc x", false},
      {"user desc", false},
      {"id_age,desc", false},
      {"1 desc; drop", false},
      {"", false},
      {" desc", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSortReference(c.text), c.sort) << c.text;
}

}  // namespace
}  // namespace params
