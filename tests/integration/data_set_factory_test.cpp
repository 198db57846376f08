// Ad-hoc queries from a dataset factory on a connection the caller holds.
#include "data/data_set_factory.h"

#include <gtest/gtest.h>

#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "support/db_test.h"

namespace data {
namespace {

class DataSetFactoryTest : public support::DbConnectionsTest {
 protected:
  // Rows of the run log, so that a query has more rows than one fetch round brings.
  void InsertLogRows(int rows) {
    auto factory = DataSetFactory::GetInstance(&connection_);
    factory.ExecuteSQL(
        "insert into agendamento_log (usuario_log, acao_log) with recursive n (i) as "
        "(select 1 from " +
        support::OneRowTable() + " union all select i + 1 from n where i < " + std::to_string(rows) +
        ") select 'API', mod(i, 3) from n");
  }

  // Statements of this attachment with an open cursor whose text carries the marker (the marker is split here,
  // so this statement does not count itself).
  // The monitoring tables show the moment their transaction first read them, so the count runs in a transaction
  // of its own: reads outside one share a transaction that lives as long as the attachment.
  std::int64_t OpenCursorsMarked() {
    auto factory = DataSetFactory::GetInstance(&connection_);
    connection_.StartTransaction();
    const std::int64_t count =
        factory
            .OpenQuery(
                "select count(*) as n from mon$statements s where s.mon$attachment_id = current_connection"
                " and s.mon$state <> 0 and s.mon$sql_text containing 'owned' || '_marker'")
            .FieldByName("n")
            .AsLargeInt();
    connection_.Commit();
    return count;
  }

  // Far more rows than a fetch round (or the network protocol's read-ahead) brings, so the cursor stays open.
  static constexpr const char* kMarkedSql =
      "select a.rdb$type, 'owned_marker' as tag from rdb$types a cross join rdb$types b";

  db::Connection connection_{"agendamento", manager_};
};

TEST_F(DataSetFactoryTest, NullConnectionIsRefused) {
  try {
    DataSetFactory::GetInstance(nullptr);
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Connection is not defined");
  }
}

TEST_F(DataSetFactoryTest, ConnectionIsGivenToQueriesAndNullKeepsIt) {
  auto factory = DataSetFactory::GetInstance();
  EXPECT_EQ(factory.GetConnection(), nullptr);
  EXPECT_EQ(factory.NewQuery().GetConnection(), nullptr);
  EXPECT_EQ(&factory.SetConnection(&connection_), &factory);
  factory.SetConnection(nullptr);
  EXPECT_EQ(factory.GetConnection(), &connection_);
  db::Query& query = factory.NewQuery();
  EXPECT_EQ(query.GetConnection(), &connection_);
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
}

TEST_F(DataSetFactoryTest, OwnedQueriesDieWithTheFactoryUnownedOnesOutliveIt) {
  if (support::Target().PostgreSql()) GTEST_SKIP() << "counts open cursors in Firebird's monitoring tables";
  InsertLogRows(30);
  std::unique_ptr<db::Query> unowned;
  {
    auto factory = DataSetFactory::GetInstance(&connection_);
    db::Query& owned = factory.NewQuery();
    owned.Fetch().batch_size = 5;
    owned.Sql().SetText(kMarkedSql);
    owned.Open();
    ASSERT_EQ(OpenCursorsMarked(), 1);

    unowned = factory.NewUnownedQuery();
    unowned->Fetch().batch_size = 5;
    unowned->Open("select id_log from agendamento_log order by id_log");
    unowned->Next();  // on the second row
  }
  // The owned query and its cursor are gone; the caller's query still reads on.
  EXPECT_EQ(OpenCursorsMarked(), 0);
  ASSERT_TRUE(unowned->Active());
  int rows = 2;
  for (unowned->Next(); !unowned->Eof(); unowned->Next())
    ++rows;
  EXPECT_EQ(rows, 30);
}

TEST_F(DataSetFactoryTest, WalkedQueriesReadEveryRowAlsoWhenTheTransactionEnds) {
  InsertLogRows(120);
  auto factory = DataSetFactory::GetInstance(&connection_);
  connection_.StartTransaction();
  db::Query& walked = factory.NewQuery();
  walked.Fetch().batch_size = 10;
  walked.Open("select id_log from agendamento_log order by id_log");
  int rows = 0;
  std::int64_t previous = 0;
  for (; !walked.Eof() && rows < 15; walked.Next()) {
    previous = walked.FieldByName("id_log").AsLargeInt();
    ++rows;
  }
  connection_.Commit();
  for (; !walked.Eof(); walked.Next()) {
    EXPECT_GT(walked.FieldByName("id_log").AsLargeInt(), previous);
    previous = walked.FieldByName("id_log").AsLargeInt();
    ++rows;
  }
  EXPECT_EQ(rows, 120);
}

TEST_F(DataSetFactoryTest, LastPositionsOnTheRealLastRow) {
  InsertLogRows(120);
  auto factory = DataSetFactory::GetInstance(&connection_);
  const std::int64_t highest =
      factory.OpenQuery("select max(id_log) as id from agendamento_log").FieldByName("id").AsLargeInt();
  db::Query& query = factory.NewQuery();
  query.Fetch().batch_size = 7;
  query.Open("select id_log from agendamento_log order by id_log");
  query.Last();
  EXPECT_EQ(query.RecordCount(), 120u);
  EXPECT_EQ(query.FieldByName("id_log").AsLargeInt(), highest);
}

TEST_F(DataSetFactoryTest, OpenQueryErrorsReachTheCaller) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  EXPECT_THROW(factory.OpenQuery("select * from tabela_que_nao_existe"), db::DatabaseError);
  EXPECT_THROW(factory.OpenUnownedQuery("select * from tabela_que_nao_existe"), db::DatabaseError);
  // The connection is still usable afterwards.
  EXPECT_EQ(factory.OpenQuery("select count(*) as n from agendamento").FieldByName("n").AsLargeInt(), 0);
}

// A statement that fails says why: the engine's error, with its kind, reaches the caller.
TEST_F(DataSetFactoryTest, ExecuteSqlRaisesTheStatementsError) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  factory.ExecuteSQL(
      "insert into agendamento (descricao_age, callback_age) values ('Backup', 'http://127.0.0.1/backup')");
  EXPECT_THROW(factory.ExecuteSQL("delete from tabela_que_nao_existe"), db::DatabaseError);
  try {
    factory.ExecuteSQL("insert into agendamento (descricao_age) values ('sem callback')");
    ADD_FAILURE() << "a row without its callback was stored";
  } catch (const db::DatabaseError& error) {
    EXPECT_EQ(error.Kind(), db::ErrorKind::kNotNullViolation) << error.what();
    EXPECT_TRUE(error.BrokeARule());
  }
  auto query = factory.OpenUnownedQuery("select descricao_age from agendamento");
  EXPECT_EQ(query->FieldByName("descricao_age").AsString(), "Backup");
  query->Next();
  EXPECT_TRUE(query->Eof());
}

TEST_F(DataSetFactoryTest, ArrayDmlQueryStartsWithoutRowsAndRunsTheRowsItIsGiven) {
  std::unique_ptr<db::Query> query;
  {
    auto factory = DataSetFactory::GetInstance(&connection_);
    query = factory.NewArrayDMLQuery("insert into agendamento_log (usuario_log) values (:usuario)");
  }
  EXPECT_EQ(query->GetConnection(), &connection_);
  EXPECT_EQ(query->Sql().Text(), "insert into agendamento_log (usuario_log) values (:usuario)");
  EXPECT_EQ(query->ArraySize(), 0u);
  query->SetArraySize(2);
  query->ParamByName("usuario").SetValue(0, db::Value::String("ana"));
  query->ParamByName("usuario").SetValue(1, db::Value::String("rui"));
  EXPECT_EQ(query->Execute(2), 2);
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& users = factory.OpenQuery("select usuario_log from agendamento_log order by id_log");
  std::string names;
  for (; !users.Eof(); users.Next())
    names += (names.empty() ? "" : ",") + users.Fields(0).AsString();
  EXPECT_EQ(names, "ana,rui");
}

}  // namespace
}  // namespace data
