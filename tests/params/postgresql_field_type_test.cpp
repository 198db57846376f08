// The catalogue's answer for the type of a column that a query does not list, on PostgreSQL (the private server of
// scripts/postgres-server.sh; skipped without it): each mapped type, a name that two tables use, an unknown name,
// and how a filter value binds by that answer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "params/field_type_catalogue.h"
#include "params/sql_handler.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/status/status.h"
#include "support/pg_test.h"

namespace params {
namespace {

using V = db::Value;

class PgFieldTypeTest : public support::PgTest {
 protected:
  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped()) return;
    Exec(
        "create table ft_tipos (ft_bigint bigint, ft_smallint smallint, ft_integer integer, ft_date date,"
        " ft_numeric numeric(15,2), ft_time time, ft_timestamp timestamp, ft_varchar varchar(20),"
        " ft_boolean boolean, ft_shared integer)");
    Exec("create table ft_outra (ft_shared integer)");
    Exec(
        "insert into ft_tipos values (9000000000, 3, 7, '2024-02-01', 12.5, '10:30:00', '2024-02-01 10:30:00',"
        " 'O''Brien', true, 7)");
  }

  db::Connection connection_{kDefinition, manager_};
};

struct TypeCase {
  const char* column;
  db::FieldType type;
};

void PrintTo(const TypeCase& c, std::ostream* out) {
  *out << c.column;
}

class PgFieldTypeLookupTest : public PgFieldTypeTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(PgFieldTypeLookupTest, AnswersTheMappedType) {
  EXPECT_EQ(LookupFieldType(connection_, GetParam().column), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Columns, PgFieldTypeLookupTest,
                         ::testing::Values(TypeCase{"ft_bigint", db::FieldType::kLargeint},
                                           TypeCase{"ft_smallint", db::FieldType::kSmallint},
                                           TypeCase{"ft_integer", db::FieldType::kInteger},
                                           // the name is matched without regard to case
                                           TypeCase{"FT_Integer", db::FieldType::kInteger},
                                           TypeCase{"ft_date", db::FieldType::kDate},
                                           TypeCase{"ft_numeric", db::FieldType::kFloat},
                                           TypeCase{"ft_time", db::FieldType::kTime},
                                           TypeCase{"ft_timestamp", db::FieldType::kDateTime},
                                           TypeCase{"ft_varchar", db::FieldType::kString},
                                           // a type the lookup does not map
                                           TypeCase{"ft_boolean", db::FieldType::kString},
                                           // two rows, though both say integer
                                           TypeCase{"ft_shared", db::FieldType::kString}),
                         [](const auto& info) { return std::string(info.param.column); });

TEST_F(PgFieldTypeTest, AnUnknownColumnIsABadRequest) {
  try {
    LookupFieldType(connection_, "ft_nada");
    ADD_FAILURE() << "an unknown column was typed";
  } catch (const status::Error& error) {
    EXPECT_EQ(error.GetKind(), status::Kind::kInvalid);
    EXPECT_EQ(std::string(error.what()), "[RequestParams] No field was find in database with the name ft_nada");
  }
}

// A filter on a column the query does not list binds its value by the catalogue's answer, and the statement finds
// the row.
TEST_F(PgFieldTypeTest, FilterValuesBindByTheCatalogue) {
  struct Case {
    const char* field;
    const char* value;
    V bound;
  };
  const Case cases[] = {
      {"t.ft_bigint", "9000000000", V::LargeInt(9000000000)},
      {"t.ft_integer", "7", V::Integer(7)},
      {"t.ft_numeric", "12,5", V::Float(12.5)},
      {"t.ft_date", "01/02/2024", V::FromDate({2024, 2, 1})},
      {"t.ft_time", "10:30", V::FromTime({10, 30, 0, 0})},
      {"t.ft_timestamp", "01/02/2024 10:30", V::FromTimestamp({{2024, 2, 1}, {10, 30, 0, 0}})},
      // in two tables: text, which the server reads as the column's type
      {"t.ft_shared", "7", V::String("7")},
  };
  for (const Case& c : cases) {
    db::Query query(&connection_);
    query.Sql().Add("select t.ft_varchar from ft_tipos t");
    SQLHandler handler({}, &query);
    handler.SetFindDataType(true);
    handler.AddFilter(Filter{c.field, "", "p_0", "", CondicaoFiltro::IGUAL, {c.value}});
    EXPECT_EQ(query.ParamByName("p_0").GetValue(), c.bound) << c.field;
    query.Open();
    EXPECT_FALSE(query.Eof()) << c.field;
  }
}

}  // namespace
}  // namespace params
