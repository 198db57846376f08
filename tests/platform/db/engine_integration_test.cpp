// The guarantees of the engine seam on a real database: owning transaction and cursor handles, the choice of
// engine by driver id, and clients that leave the stop signals to the process.
#include <gtest/gtest.h>
#include <ibase.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_layer_test.h"
#include "platform/db/create_database.h"
#include "platform/db/database_error.h"
#include "platform/db/engine.h"

namespace db {
namespace {

class EngineTest : public DbLayerTest {
 protected:
  void SetUp() override {
    DbLayerTest::SetUp();
    Exec({"create table item (id integer not null constraint pk_item primary key, nome varchar(20))"});
  }

  static void Insert(Session& session, Transaction& transaction, int id) {
    std::unique_ptr<Statement> statement = session.Prepare("insert into item (id, nome) values (?, 'x')", transaction);
    statement->Bind(0, Value::Integer(id), transaction);
    EXPECT_EQ(statement->Execute(transaction, nullptr), 1);
    session.Keep(std::move(statement));
  }

  std::string Count() { return Scalar("select count(*) from item"); }
};

enum class Ending { kCommit, kRollback, kNone };

struct EndingCase {
  std::string name;
  Ending ending;
  std::string rows_after;
};

class TransactionEndingTest : public EngineTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(TransactionEndingTest, DecidesWhetherTheRowStays) {
  std::unique_ptr<Session> session = OpenSession(Definition());
  {
    std::unique_ptr<Transaction> transaction =
        session->StartTransaction(LockWait::kDefinition, StatementFailure::kUndone);
    Insert(*session, *transaction, 1);
    switch (GetParam().ending) {
      case Ending::kCommit:
        transaction->Commit();
        break;
      case Ending::kRollback:
        transaction->Rollback();
        break;
      case Ending::kNone:
        break;
    }
    if (GetParam().ending != Ending::kNone) {
      EXPECT_THROW(transaction->Commit(), DatabaseError);
      EXPECT_THROW(transaction->Rollback(), DatabaseError);
    }
  }
  EXPECT_EQ(Count(), GetParam().rows_after);

  // The session goes on: its next transaction writes as usual.
  std::unique_ptr<Transaction> next = session->StartTransaction(LockWait::kDefinition, StatementFailure::kUndone);
  Insert(*session, *next, 2);
  next->Commit();
  EXPECT_EQ(Count(), std::to_string(std::stoi(GetParam().rows_after) + 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, TransactionEndingTest,
                         ::testing::Values(EndingCase{"Committed", Ending::kCommit, "1"},
                                           EndingCase{"RolledBack", Ending::kRollback, "0"},
                                           EndingCase{"LetGoOfUnended", Ending::kNone, "0"}),
                         [](const auto& info) { return info.param.name; });

// The engine reads a literal written by the dialect back as the text it was made from.
TEST_F(EngineTest, ReadsALiteralBackAsItsText) {
  Exec({"insert into item (id, nome) values (1, 'x')"});
  for (const std::string text : {"", "o'x", "''", "'a'", "a\\'b", "\"Gen X\"", "Horário d'água"}) {
    EXPECT_EQ(Scalar("select " + Dialect::Literal(text) + " from item"), text) << text;
  }
}

TEST_F(EngineTest, ANoWaitTransactionFailsAtOnceOnARowHeldByAnother) {
  ConnectionDefinition patient = Definition();
  patient.lock_timeout = std::chrono::hours(1);  // waiting would outlast the test
  std::unique_ptr<Session> holder = OpenSession(patient);
  std::unique_ptr<Session> other = OpenSession(patient);
  std::unique_ptr<Transaction> holding = holder->StartTransaction(LockWait::kDefinition, StatementFailure::kUndone);
  Insert(*holder, *holding, 1);

  std::unique_ptr<Transaction> no_wait = other->StartTransaction(LockWait::kNoWait, StatementFailure::kUndone);
  try {
    Insert(*other, *no_wait, 1);
    ADD_FAILURE() << "the held key was written";
  } catch (const DatabaseError& error) {
    // Firebird reports a key that an open transaction wrote as a duplicate, not as a lock conflict.
    EXPECT_TRUE(error.Kind() == ErrorKind::kLockConflict || error.Kind() == ErrorKind::kUniqueViolation)
        << error.what();
  }
  // The failed statement left the transaction usable.
  Insert(*other, *no_wait, 2);
  no_wait->Commit();
  holding->Commit();
  EXPECT_EQ(Count(), "2");
}

TEST_F(EngineTest, AConnectionDestroyedInsideATransactionLeavesNothingBehind) {
  {
    Connection connection(kDefinition, manager_);
    connection.StartTransaction();
    Query query(&connection);
    query.Sql().Add("insert into item (id, nome) values (1, 'perdido')");
    query.ExecSQL();
  }
  EXPECT_EQ(Count(), "0");
  EXPECT_EQ(manager_.Stats(kDefinition).opened, 1u);  // the attachment went back to the pool and served Count
}

TEST_F(EngineTest, ACursorLetGoOfMidReadLeavesItsStatementAndSessionWorking) {
  for (int id = 1; id <= 5; ++id)
    Exec({"insert into item (id, nome) values (" + std::to_string(id) + ", 'n')"});
  std::unique_ptr<Session> session = OpenSession(Definition());
  Transaction& read = session->ReadTransaction();
  std::unique_ptr<Statement> statement = session->Prepare("select id from item order by id", read);
  std::vector<Value> row;
  {
    std::unique_ptr<Cursor> cursor = statement->OpenCursor(read);
    ASSERT_TRUE(cursor->Fetch(row));
    EXPECT_EQ(row.at(0).AsInteger(), 1);
  }  // four rows unread

  std::unique_ptr<Cursor> again = statement->OpenCursor(read);
  int rows = 0;
  while (again->Fetch(row))
    ++rows;
  EXPECT_EQ(rows, 5);
  again->Close();
  EXPECT_FALSE(again->Fetch(row));
  again.reset();

  std::unique_ptr<Transaction> write = session->StartTransaction(LockWait::kDefinition, StatementFailure::kUndone);
  Insert(*session, *write, 6);
  write->Commit();
  EXPECT_EQ(Count(), "6");
}

enum class LetGo { kDestroyed, kClosed, kUnprepared };

struct CursorCase {
  std::string name;
  bool in_transaction;
  LetGo let_go;
};

class QueryCursorLetGoTest : public EngineTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(QueryCursorLetGoTest, TheConnectionKeepsWorking) {
  for (int id = 1; id <= 5; ++id)
    Exec({"insert into item (id, nome) values (" + std::to_string(id) + ", 'n')"});
  Connection connection(kDefinition, manager_);
  if (GetParam().in_transaction) connection.StartTransaction();
  {
    auto query = std::make_unique<Query>(&connection);
    query->Fetch().batch_size = 2;
    query->Open("select id from item order by id");
    ASSERT_EQ(query->RecordCount(), 2u);
    switch (GetParam().let_go) {
      case LetGo::kDestroyed:
        query.reset();
        break;
      case LetGo::kClosed:
        query->Close();
        break;
      case LetGo::kUnprepared:
        query->Unprepare();
        break;
    }
  }
  Query writer(&connection);
  writer.Sql().Add("insert into item (id, nome) values (6, 'seis')");
  EXPECT_EQ(writer.ExecSQL(), 1);
  if (GetParam().in_transaction) connection.Commit();

  Query reader(&connection);
  reader.Open("select count(*) from item");
  EXPECT_EQ(reader.Fields(0).AsInteger(), 6);
  EXPECT_EQ(Count(), "6");
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryCursorLetGoTest,
                         ::testing::Values(CursorCase{"DestroyedOutsideATransaction", false, LetGo::kDestroyed},
                                           CursorCase{"DestroyedInsideATransaction", true, LetGo::kDestroyed},
                                           CursorCase{"ClosedOutsideATransaction", false, LetGo::kClosed},
                                           CursorCase{"ClosedInsideATransaction", true, LetGo::kClosed},
                                           CursorCase{"UnpreparedOutsideATransaction", false, LetGo::kUnprepared},
                                           CursorCase{"UnpreparedInsideATransaction", true, LetGo::kUnprepared}),
                         [](const auto& info) { return info.param.name; });

struct UnknownDriverCase {
  std::string name;
  std::string driver_id;
  // What is tried with a definition of the test database under that driver id.
  std::function<void(ConnectionManager&, const ConnectionDefinition&)> attempt;
};

class UnknownDriverTest : public DbLayerTest, public ::testing::WithParamInterface<UnknownDriverCase> {};

TEST_P(UnknownDriverTest, IsRefusedWithTheDriverNamed) {
  ConnectionDefinition definition = Definition();
  definition.driver_id = GetParam().driver_id;
  try {
    GetParam().attempt(manager_, definition);
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kOther);
    EXPECT_EQ(std::string(error.what()),
              "no database engine for the driver \"" + GetParam().driver_id + "\" (available: FB, PG)");
  }
}

void OpenAConnection(ConnectionManager& manager, const ConnectionDefinition& definition) {
  manager.AddConnectionDef("Outro_Driver", definition);
  Connection connection("Outro_Driver", manager);
  connection.Open();
}

void QueryWithAFetchWindow(ConnectionManager& manager, const ConnectionDefinition& definition) {
  manager.AddConnectionDef("Outro_Driver", definition);
  Connection connection("Outro_Driver", manager);
  Query query(&connection);
  query.Sql().Add("select id from item");
  query.Fetch().max_rows = 10;
  query.ProcessedSql();
}

void OpenASession(ConnectionManager&, const ConnectionDefinition& definition) {
  OpenSession(definition);
}

void CreateADatabase(ConnectionManager&, const ConnectionDefinition& definition) {
  CreateDatabase(definition);
}

void AskForTheDialect(ConnectionManager&, const ConnectionDefinition& definition) {
  DialectOf(definition.driver_id);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnknownDriverTest,
                         ::testing::Values(UnknownDriverCase{"Session", "ORA", OpenASession},
                                           UnknownDriverCase{"Connection", "MSSQL", OpenAConnection},
                                           UnknownDriverCase{"EmptyId", "", OpenAConnection},
                                           UnknownDriverCase{"LowerCase", "fb", OpenAConnection},
                                           UnknownDriverCase{"FetchWindow", "ORA", QueryWithAFetchWindow},
                                           UnknownDriverCase{"NewDatabase", "ORA", CreateADatabase},
                                           UnknownDriverCase{"Dialect", "ORA", AskForTheDialect}),
                         [](const auto& info) { return info.param.name; });

TEST_F(EngineTest, AConnectionOfAnUnknownDriverOpensNothing) {
  ConnectionDefinition definition = Definition();
  definition.driver_id = "ORA";
  manager_.AddConnectionDef("Outro_Driver", definition);
  Connection connection("Outro_Driver", manager_);
  EXPECT_THROW(connection.Open(), DatabaseError);
  EXPECT_FALSE(connection.Connected());
  const PoolStats stats = manager_.Stats("Outro_Driver");
  EXPECT_EQ(stats.opened, 0u);
  EXPECT_EQ(stats.in_use, 0u);
}

// What the client's own thread does on SIGINT or SIGTERM, called directly: with the guard in place the client turns
// its shutdown down and the database stays in use.
TEST_F(EngineTest, TheClientKeepsServingWhenItsSignalShutdownIsTurnedDown) {
  const ClientSignalGuard guard;
  Exec({"insert into item (id, nome) values (1, 'a')"});
  EXPECT_NE(fb_shutdown(0, fb_shutrsn_signal), 0);
  Exec({"insert into item (id, nome) values (2, 'b')"});
  EXPECT_EQ(Count(), "2");
}

}  // namespace
}  // namespace db
