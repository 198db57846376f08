// Firebird generators through GenIdFactory, and how the factory picks a generator by driver.
#include <gtest/gtest.h>

#include "data/data_set_factory.h"
#include "data/gen_id.h"
#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "platform/db/firebird/gen_id.h"
#include "platform/db/postgresql/gen_id.h"
#include "support/db_test.h"
#include "support/error_of.h"

namespace data {
namespace {

using db::firebird::GenIdFirebird;
using db::postgresql::GenIdPostgres;

using support::ErrorOf;

// Draws, reads and sets Firebird generators through a factory built on one connection, and checks
// which generator class the factory chooses for a driver id. A test gets a factory from
// GetInstance, picks a generator by name, table or column, and works on the reference that comes
// back; factory.Generator() then leads to the same one. Several tests expect absolute numbers,
// such as a first draw of 1, so they count on a database whose generators have not been used yet.
class GenIdTest : public support::DbConnectionsTest {
 protected:
  // A skip in SetUp also keeps the test body from running, so with a PostgreSQL target no Firebird
  // statement below is reached.
  void SetUp() override {
    if (support::Target().PostgreSql()) {
      GTEST_SKIP() << "Firebird's generators: the tests of the PostgreSQL key generator come with it";
    }
  }
  void Execute(const std::string& sql) { DataSetFactory::GetInstance(&connection_).ExecuteSQL(sql); }

  db::Connection connection_{"agendamento", manager_};
};

TEST_F(GenIdTest, NullConnectionIsRefused) {
  // The refusal comes from GetInstance itself, before any look-up.
  EXPECT_EQ(ErrorOf([] { GenIdFactory::GetInstance(nullptr); }), "A conexão não está definida");
}

TEST_F(GenIdTest, ByNameNextCurrentAndSet) {
  auto factory = GenIdFactory::GetInstance(&connection_);
  Generator& log = factory.ByName("GEN_GR_LOG");
  // The steps up to SetValue are measured from this first answer, so they hold whatever the
  // generator started at.
  const std::int64_t first = log.NextValue(1);
  EXPECT_EQ(log.NextValue(1), first + 1);
  EXPECT_EQ(log.CurrentValue(), first + 1);
  EXPECT_EQ(log.CurrentValue(), first + 1);
  // An increment of 0 reads without moving and a negative one moves back. With first = 1, the
  // draws from here on give 2, 12 and 8.
  EXPECT_EQ(log.NextValue(0), first + 1);
  EXPECT_EQ(log.NextValue(10), first + 11);
  EXPECT_EQ(log.NextValue(-4), first + 7);
  // The value set becomes the current one, not the next one: the read gives 100 and the draw after
  // it 101.
  log.SetValue(100);
  EXPECT_EQ(log.CurrentValue(), 100);
  EXPECT_EQ(log.NextValue(1), 101);
  // Each factory asks the database again: the value lives there.
  EXPECT_EQ(GenIdFactory::GetInstance(&connection_).ByName("gen_gr_log").CurrentValue(), 101);
}

TEST_F(GenIdTest, ValuesAreTakenOutsideTheCallersTransaction) {
  auto factory = GenIdFactory::GetInstance(&connection_);
  connection_.StartTransaction();
  const std::int64_t taken = factory.ByName("GEN_GR_LOG").NextValue(1);
  // The rollback does not give the number back. If 5 was drawn, the read below still answers 5, so
  // a cancelled insert leaves a gap in the keys.
  connection_.Rollback();
  EXPECT_EQ(factory.Generator().CurrentValue(), taken);
}

TEST_F(GenIdTest, BlankOrMissingNames) {
  auto factory = GenIdFactory::GetInstance(&connection_);
  EXPECT_EQ(ErrorOf([&] { factory.ByName(""); }), "O generator não está definido");
  EXPECT_EQ(ErrorOf([&] { factory.ByName("   "); }), "O generator não está definido");
  // The names refused above leave the factory without a generator name, so drawing or setting
  // through Generator() meets the same message.
  EXPECT_EQ(ErrorOf([&] { factory.Generator().NextValue(1); }), "O generator não está definido");
  EXPECT_EQ(ErrorOf([&] { factory.Generator().SetValue(1); }), "O generator não está definido");
  // A name that is not blank passes that check and ends in a database error instead of the fixed
  // message.
  EXPECT_THROW(factory.ByName("GEN_QUE_NAO_EXISTE").NextValue(1), db::DatabaseError);
}

// A name is an identifier, never SQL: text that would change the statement names a generator that does not exist.
TEST_F(GenIdTest, NamesCannotChangeTheStatement) {
  auto factory = GenIdFactory::GetInstance(&connection_);
  // The first text is shaped to close a select around the name, the second to complete a statement
  // that sets a value. In the third the quotes count as part of the name, so even the real name is
  // not found in them.
  const char* hostile[] = {
      "GEN_GR_LOG, 1) as bigint) as codigo from rdb$database; delete from agendamento_hora --",
      "GEN_GR_LOG to 0; delete from agendamento",
      "\"GEN_GR_LOG\"",
  };
  for (const char* name : hostile) {
    EXPECT_THROW(factory.ByName(name).NextValue(1), db::DatabaseError) << name;
    EXPECT_THROW(factory.ByName(name).SetValue(0), db::DatabaseError) << name;
  }
  // Outer spaces do not count, so this is the real GEN_GR_LOG. A first draw of 1 shows that it
  // still stood at 0 after the loop.
  EXPECT_EQ(factory.ByName("  GEN_GR_LOG  ").NextValue(1), 1);
}

TEST_F(GenIdTest, ByTableFindsGenPlusTableInAnyCase) {
  auto factory = GenIdFactory::GetInstance(&connection_);
  // No generator is named after the table yet. The message repeats the table name as the caller
  // wrote it.
  EXPECT_EQ(ErrorOf([&] { factory.ByTable("agendamento"); }),
            "Não foi encontrado o generador através da tabela agendamento");
  Execute("create sequence gen_agendamento");
  // A cast to a reference throws std::bad_cast for another class, so this line checks the type as
  // well.
  auto& generator = dynamic_cast<GenIdFirebird&>(factory.ByTable("Agendamento"));
  EXPECT_EQ(generator.GeneratorName(), "GEN_AGENDAMENTO");
  EXPECT_EQ(generator.NextValue(1), 1);
  // System generators (those behind identity columns) are never taken.
  EXPECT_EQ(ErrorOf([&] { factory.ByTable("rdb$1"); }), "Não foi encontrado o generador através da tabela rdb$1");
}

TEST_F(GenIdTest, ByColumnFindsTheIdentityGenerator) {
  // The two rows take keys 1 and 2, so the generator found by column has to stand at 2.
  Execute("insert into agendamento (descricao_age, callback_age) values ('a', 'http://127.0.0.1/a')");
  Execute("insert into agendamento (descricao_age, callback_age) values ('b', 'http://127.0.0.1/b')");
  auto factory = GenIdFactory::GetInstance(&connection_);
  Generator& identity = factory.ByColumn("agendamento", "id_age");
  EXPECT_EQ(identity.CurrentValue(), 2);
  // This draw uses up key 3, so the next insert gets 4 and the table holds 1, 2 and 4. With a
  // separate counter the insert would have got 3.
  EXPECT_EQ(identity.NextValue(1), 3);
  Execute("insert into agendamento (descricao_age, callback_age) values ('c', 'http://127.0.0.1/c')");
  EXPECT_EQ(DataSetFactory::GetInstance(&connection_)
                .OpenQuery("select max(id_age) as id from agendamento")
                .FieldByName("id")
                .AsLargeInt(),
            4);
}

struct MissingColumn {
  const char* table;
  const char* column;
  // GoogleTest finds this by argument-dependent lookup and shows a failing case as table.column.
  friend void PrintTo(const MissingColumn& c, std::ostream* os) { *os << c.table << '.' << c.column; }
};

class GenIdMissingColumnTest : public GenIdTest, public ::testing::WithParamInterface<MissingColumn> {};

TEST_P(GenIdMissingColumnTest, NotFound) {
  auto factory = GenIdFactory::GetInstance(&connection_);
  EXPECT_EQ(ErrorOf([&] { factory.ByColumn(GetParam().table, GetParam().column); }),
            std::string("Não foi encontrado o generador através da tabela ") + GetParam().table + " e coluna " +
                GetParam().column);
}

// A column that exists but has no generator of its own is not found either.
INSTANTIATE_TEST_SUITE_P(Columns, GenIdMissingColumnTest,
                         ::testing::Values(MissingColumn{"agendamento", "descricao_age"},
                                           MissingColumn{"agendamento", "nao_existe"},
                                           MissingColumn{"nao_existe", "id_age"}),
                         [](const auto& info) { return std::string(info.param.table) + "_" + info.param.column; });

// The driver decides at once; naming a sequence does not attach (the PostgreSQL sequences themselves are tested
// in postgresql_gen_id_test.cpp).
TEST_F(GenIdTest, EachDriverHasItsOwnGeneratorOrNone) {
  auto fb_factory = GenIdFactory::GetInstance(&connection_);
  // No name has been given yet: the generator object is there from the start, with its class
  // already chosen.
  EXPECT_NE(dynamic_cast<GenIdFirebird*>(&fb_factory.Generator()), nullptr);

  // Only the driver id is filled in, which is enough because nothing here attaches.
  db::ConnectionDefinition postgres;
  postgres.driver_id = "PG";
  manager_.AddConnectionDef("postgres", postgres);
  db::Connection pg("postgres", manager_);
  auto pg_factory = GenIdFactory::GetInstance(&pg);
  // A cast to a pointer gives null for another class, so the ASSERT below can stop the test before
  // the pointer is used.
  auto* sequences = dynamic_cast<GenIdPostgres*>(&pg_factory.ByName("seq"));
  ASSERT_NE(sequences, nullptr);
  EXPECT_EQ(sequences->GeneratorName(), "seq");
  EXPECT_FALSE(pg.Connected());

  db::ConnectionDefinition other;
  other.driver_id = "MSSQL";
  manager_.AddConnectionDef("other", other);
  db::Connection unknown("other", manager_);
  auto none = GenIdFactory::GetInstance(&unknown);
  // GetInstance accepts the unsupported driver; the error comes with the first look-up.
  EXPECT_EQ(ErrorOf([&] { none.ByName("GEN_GR_LOG"); }), "Não há gerador de chaves para o driver \"MSSQL\" da conexão");
}

}  // namespace
}  // namespace data
