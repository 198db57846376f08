#include "params/data_set_utils.h"

#include <gtest/gtest.h>

namespace params {
namespace {

TEST(DataSetUtilsTest, RemoverSubSelectDropsSubSelectsOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"select a from t where x in (select y from u where z = 1)", "select a from t where x in "},
      {"select a from t where x in ( select y from u)", "select a from t where x in "},
      {"select count(x) from t", "select count(x) from t"},
      {"select (select max(b) from u where u.a = t.a) m from t", "select  m from t"},
      {"select a\r\nfrom t\nwhere b = (SELECT c from (select d from v))", "select a from t where b = "},
      {"select a  from t", "select afrom t"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataSetUtils::RemoverSubSelect(c.text), c.expected) << c.text;
}

TEST(DataSetUtilsTest, WhereAndLooksOutsideSubSelects) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"select * from agendamento age", " where "},
      {"select * from agendamento age\nwhere age.ativo_age = 'S'", " and "},
      {"select * from t\nWHERE x = 1", " and "},
      {"select (select max(h) from agendamento_hora where id_age_ora = age.id_age) from agendamento age", " where "},
      {"select * from t where x in (select y from u where z = 1)", " and "},
      {"select * from t\n(\nselect y from u where z = 1)", " where "},
      {"select nowhere_col from t", " and "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataSetUtils::WhereAnd(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace params
