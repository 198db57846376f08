// The guarantees of the engine seam on a real database: owning transaction and cursor handles, the choice of
// engine by driver id, and clients that leave the stop signals to the process.
#include <gtest/gtest.h>
#include <ibase.h>

#include <algorithm>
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

// Gives its tests a table with a primary key, so that writing an id twice is an error they can
// provoke.
class EngineTest : public DbLayerTest {
 protected:
  void SetUp() override {
    DbLayerTest::SetUp();
    Exec({"create table item (id integer not null constraint pk_item primary key, nome varchar(20))"});
  }

  // Writes one row through the session and transaction handles directly, without Connection or
  // Query. The callback binds parameter 0, the only "?" of the statement. When Execute throws,
  // Keep is not reached and the statement is destroyed by its unique_ptr.
  static void Insert(Session& session, Transaction& transaction, int id) {
    std::unique_ptr<Statement> statement = session.Prepare("insert into item (id, nome) values (?, 'x')", transaction);
    EXPECT_EQ(statement->Execute(
                  transaction, 1, [&](size_t) { statement->Bind(0, Value::Integer(id), transaction); }, nullptr),
              1);
    // Ownership moves to the session here, so the statement must not be used after this line.
    session.Keep(std::move(statement));
  }

  // The count comes back as text, which is why tests compare it with strings such as "1".
  std::string Count() { return Scalar("select count(*) from item"); }
};

// kNone means that the transaction object is destroyed with neither call made.
enum class Ending { kCommit, kRollback, kNone };

struct EndingCase {
  std::string name;
  Ending ending;
  // The count of rows as text, taken after the first transaction is gone and before the second one
  // writes.
  std::string rows_after;
};

class TransactionEndingTest : public EngineTest, public ::testing::WithParamInterface<EndingCase> {};

// The transaction lives in an inner block so that its destructor has run before the rows are
// counted. For kNone that destructor is all that ends it, and the expected "0" shows that the row
// is undone.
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
    // An ended transaction refuses a second ending of either kind. The check is left out for
    // kNone, where Commit would be the first ending and would keep the row.
    if (GetParam().ending != Ending::kNone) {
      EXPECT_THROW(transaction->Commit(), DatabaseError);
      EXPECT_THROW(transaction->Rollback(), DatabaseError);
    }
  }
  EXPECT_EQ(Count(), GetParam().rows_after);

  // The session goes on: its next transaction writes as usual.
  std::unique_ptr<Transaction> next = session->StartTransaction(LockWait::kDefinition, StatementFailure::kUndone);
  // Uses id 2 because id 1 is still in the table when the first transaction was committed.
  Insert(*session, *next, 2);
  next->Commit();
  // After a commit "1" becomes "2"; after a rollback "0" becomes "1".
  EXPECT_EQ(Count(), std::to_string(std::stoi(GetParam().rows_after) + 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, TransactionEndingTest,
                         ::testing::Values(EndingCase{"Committed", Ending::kCommit, "1"},
                                           EndingCase{"RolledBack", Ending::kRollback, "0"},
                                           EndingCase{"LetGoOfUnended", Ending::kNone, "0"}),
                         [](const auto& info) { return info.param.name; });

// The engine reads a literal written by the dialect back as the text it was made from.
TEST_F(EngineTest, ReadsALiteralBackAsItsText) {
  // The select below reads from this table, so exactly one row makes it return exactly one value.
  Exec({"insert into item (id, nome) values (1, 'x')"});
  for (const std::string text : {"", "o'x", "''", "'a'", "a\\'b", "\"Gen X\"", "Horário d'água"}) {
    EXPECT_EQ(Scalar("select " + Dialect::Literal(text) + " from item"), text) << text;
  }
}

// Two sessions write the same key. The first keeps its transaction open, so the second meets a key
// that is neither committed nor undone yet.
TEST_F(EngineTest, ANoWaitTransactionFailsAtOnceOnARowHeldByAnother) {
  ConnectionDefinition patient = Definition();
  patient.lock_timeout = std::chrono::hours(1);  // waiting would outlast the test
  std::unique_ptr<Session> holder = OpenSession(patient);
  std::unique_ptr<Session> other = OpenSession(patient);
  std::unique_ptr<Transaction> holding = holder->StartTransaction(LockWait::kDefinition, StatementFailure::kUndone);
  Insert(*holder, *holding, 1);

  // This setting has to win over the hour in the definition. With kDefinition the insert below
  // would wait for the holder, which commits only later in this same thread.
  std::unique_ptr<Transaction> no_wait = other->StartTransaction(LockWait::kNoWait, StatementFailure::kUndone);
  try {
    Insert(*other, *no_wait, 1);
    // Records the failure without leaving the test, unlike FAIL, so the remaining steps still run.
    ADD_FAILURE() << "the held key was written";
  } catch (const DatabaseError& error) {
    // Firebird reports a key that an open transaction wrote as a duplicate, not as a lock conflict.
    EXPECT_TRUE(error.Kind() == ErrorKind::kLockConflict || error.Kind() == ErrorKind::kUniqueViolation)
        << error.what();
  }
  // The failed statement left the transaction usable.
  Insert(*other, *no_wait, 2);
  // The second session commits while the first still holds its row, so the two transactions do not
  // depend on each other's end.
  no_wait->Commit();
  holding->Commit();
  // Row 1 comes from the holder and row 2 from the no-wait transaction; the refused insert added
  // nothing.
  EXPECT_EQ(Count(), "2");
}

TEST_F(EngineTest, AConnectionDestroyedInsideATransactionLeavesNothingBehind) {
  {
    Connection connection(kDefinition, manager_);
    connection.StartTransaction();
    // Declared after the connection, so it is destroyed first, while the connection it points to
    // still exists. The connection then goes with its transaction neither committed nor rolled
    // back.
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
  // A reference, not an owning handle: the session keeps this transaction, and the test neither
  // commits nor destroys it.
  Transaction& read = session->ReadTransaction();
  std::unique_ptr<Statement> statement = session->Prepare("select id from item order by id", read);
  std::vector<Value> row;
  {
    // The inner block destroys the cursor after one of five rows, without a call to Close.
    std::unique_ptr<Cursor> cursor = statement->OpenCursor(read);
    ASSERT_TRUE(cursor->Fetch(row));
    EXPECT_EQ(row.at(0).AsInteger(), 1);
  }  // four rows unread

  // The same prepared statement is opened again and has to start from the first row: 5 rows are
  // counted, not the 4 that were left unread.
  std::unique_ptr<Cursor> again = statement->OpenCursor(read);
  int rows = 0;
  while (again->Fetch(row))
    ++rows;
  EXPECT_EQ(rows, 5);
  again->Close();
  // Fetching from a closed cursor answers false, as at the end of the rows, and does not throw.
  EXPECT_FALSE(again->Fetch(row));
  // The cursor handle is destroyed before the session goes on to write, and the statement it came
  // from is still alive.
  again.reset();

  std::unique_ptr<Transaction> write = session->StartTransaction(LockWait::kDefinition, StatementFailure::kUndone);
  Insert(*session, *write, 6);
  write->Commit();
  EXPECT_EQ(Count(), "6");
}

// However large a batch a query asks for, one round of reading holds about a megabyte of long texts.
TEST_F(EngineTest, ABatchOfLongTextsHoldsAboutAMegabyte) {
  // The long text column has a different type on each engine, but the test binds and reads it the
  // same way on both.
  Exec({support::Target().PostgreSql() ? "create table longrow (n integer primary key, note text)"
                                       : "create table longrow (n integer primary key, "
                                         "note blob sub_type text character set utf8)"});
  Connection connection(kDefinition, manager_);
  Query insert(&connection);
  insert.Sql().SetText("insert into longrow (n, note) values (:n, :note)");
  for (int n = 1; n <= 20; ++n) {
    insert.ParamByName("n").SetValue(Value::Integer(n));
    // Each row has its own letter, from 'b' for n = 1 to 'u' for n = 20. These letters take one
    // byte each, so a row's text is 300,000 bytes.
    insert.ParamByName("note").SetValue(Value::Memo(std::string(300000, static_cast<char>('a' + n))));
    insert.ExecSQL();
  }
  Query rows(&connection);
  rows.Sql().SetText("select n, note from longrow order by n");
  // Far more than the 20 rows there are, so this setting alone would let one batch bring in all
  // 6,000,000 bytes.
  rows.Fetch().batch_size = 1000;
  // Reading forward only lets rows already passed be dropped, so RecordCount below tells how many
  // are held at that moment and not how many were read.
  rows.Fetch().unidirectional = true;
  rows.Open();
  size_t most_held = 0;
  int count = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    ++count;
    EXPECT_EQ(rows.Fields(0).AsInteger(), count);
    // Comparing the letter with the running count shows that shorter batches neither skip, repeat
    // nor mix up rows.
    EXPECT_EQ(rows.Fields(1).AsString(), std::string(300000, static_cast<char>('a' + count)));
    // Taken at every row, because the number held changes as batches come and go and only the peak
    // matters.
    most_held = std::max(most_held, rows.RecordCount());
  }
  EXPECT_EQ(count, 20);
  // Three texts make 900,000 bytes, still below a megabyte; the fourth makes 1,200,000 and ends
  // the round. With the current row that is at most 5.
  EXPECT_LE(most_held, 5u);  // four rows reach the megabyte, and the current one stays
}

// The ways in which a query can give up a cursor that still has rows to read.
enum class LetGo { kDestroyed, kClosed, kUnprepared };

struct CursorCase {
  std::string name;
  bool in_transaction;
  LetGo let_go;
};

class QueryCursorLetGoTest : public EngineTest, public ::testing::WithParamInterface<CursorCase> {};

// Leaves a query with unread rows, gives it up in one of three ways, and then writes and reads
// through the same connection. A cursor or transaction left over from the first query would show
// up in those later steps.
TEST_P(QueryCursorLetGoTest, TheConnectionKeepsWorking) {
  for (int id = 1; id <= 5; ++id)
    Exec({"insert into item (id, nome) values (" + std::to_string(id) + ", 'n')"});
  Connection connection(kDefinition, manager_);
  if (GetParam().in_transaction) connection.StartTransaction();
  {
    // Held by pointer so that one of the cases can destroy it on the spot. In the others the
    // object lives on to the end of the block, already closed or unprepared.
    auto query = std::make_unique<Query>(&connection);
    query->Fetch().batch_size = 2;
    query->Open("select id from item order by id");
    // Two rows held out of five prove that the cursor is really in the middle of its reading;
    // without that the cases below would test nothing.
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
  // Outside a transaction nothing here commits, so the counts below rely on the insert having been
  // committed by ExecSQL itself.
  if (GetParam().in_transaction) connection.Commit();

  Query reader(&connection);
  reader.Open("select count(*) from item");
  // Counts through the connection under test first, then through the fixture's own helper, which
  // shows that the row is there for others too.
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

// Tries different entry points with an unknown driver id and expects the same error from all of
// them, so a caller gets one message wherever the id is first needed.
TEST_P(UnknownDriverTest, IsRefusedWithTheDriverNamed) {
  ConnectionDefinition definition = Definition();
  // Only the driver id is replaced. The rest still describes the test database, so nothing else
  // should make the attempt fail.
  definition.driver_id = GetParam().driver_id;
  try {
    GetParam().attempt(manager_, definition);
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kOther);
    // The whole message is compared, including the list of engines, so adding an engine means
    // changing this text. An empty id appears as a pair of quotes with nothing between them.
    EXPECT_EQ(std::string(error.what()),
              "no database engine for the driver \"" + GetParam().driver_id + "\" (available: FB, PG)");
  }
}

// Registers the definition under a name of its own, which leaves the fixture's definition as it
// was.
void OpenAConnection(ConnectionManager& manager, const ConnectionDefinition& definition) {
  manager.AddConnectionDef("Outro_Driver", definition);
  Connection connection("Outro_Driver", manager);
  connection.Open();
}

// A row limit is written in the engine's own syntax, so producing the final SQL needs a dialect.
// The error must come although the connection is never opened explicitly.
void QueryWithAFetchWindow(ConnectionManager& manager, const ConnectionDefinition& definition) {
  manager.AddConnectionDef("Outro_Driver", definition);
  Connection connection("Outro_Driver", manager);
  Query query(&connection);
  query.Sql().Add("select id from item");
  query.Fetch().max_rows = 10;
  query.ProcessedSql();
}

// The unnamed manager is there only to match the signature that the cases share.
void OpenASession(ConnectionManager&, const ConnectionDefinition& definition) {
  OpenSession(definition);
}

void CreateADatabase(ConnectionManager&, const ConnectionDefinition& definition) {
  CreateDatabase(definition);
}

void AskForTheDialect(ConnectionManager&, const ConnectionDefinition& definition) {
  DialectOf(definition.driver_id);
}

// The "fb" case shows that driver ids are matched with regard to case: only "FB" names the engine.
INSTANTIATE_TEST_SUITE_P(Cases, UnknownDriverTest,
                         ::testing::Values(UnknownDriverCase{"Session", "ORA", OpenASession},
                                           UnknownDriverCase{"Connection", "MSSQL", OpenAConnection},
                                           UnknownDriverCase{"EmptyId", "", OpenAConnection},
                                           UnknownDriverCase{"LowerCase", "fb", OpenAConnection},
                                           UnknownDriverCase{"FetchWindow", "ORA", QueryWithAFetchWindow},
                                           UnknownDriverCase{"NewDatabase", "ORA", CreateADatabase},
                                           UnknownDriverCase{"Dialect", "ORA", AskForTheDialect}),
                         [](const auto& info) { return info.param.name; });

// Registering the definition and constructing the connection must both succeed; Open is the step
// that refuses.
TEST_F(EngineTest, AConnectionOfAnUnknownDriverOpensNothing) {
  ConnectionDefinition definition = Definition();
  definition.driver_id = "ORA";
  manager_.AddConnectionDef("Outro_Driver", definition);
  Connection connection("Outro_Driver", manager_);
  EXPECT_THROW(connection.Open(), DatabaseError);
  EXPECT_FALSE(connection.Connected());
  // The definition is registered, so it has statistics even though it never worked. Both counts at
  // 0 show that the failed attempt neither counts as opened nor keeps a place in the pool.
  const PoolStats stats = manager_.Stats("Outro_Driver");
  EXPECT_EQ(stats.opened, 0u);
  EXPECT_EQ(stats.in_use, 0u);
}

// The rows of the query, each row its columns joined by ":", the rows by ",".
std::string RowsOf(Query& query) {
  std::string rows;
  // Starts from the first row wherever the query stood, and leaves it at the end.
  for (query.First(); !query.Eof(); query.Next()) {
    if (!rows.empty()) rows += ",";
    for (size_t i = 0; i < query.FieldCount(); ++i)
      rows += (i == 0 ? "" : ":") + query.Fields(i).AsString();
  }
  return rows;
}

// The parameter tells whether the reads run inside a transaction that the caller started.
class OpenTogetherTest : public EngineTest, public ::testing::WithParamInterface<bool> {};

// Twice, as a statement that has been read once is read directly the next time, in one round trip with the others.
TEST_P(OpenTogetherTest, GivesWhatOpeningOneByOneGives) {
  const bool in_transaction = GetParam();
  Exec({"insert into item (id, nome) values (1, 'a')", "insert into item (id, nome) values (2, 'b')",
        "insert into item (id, nome) values (3, 'a')", "insert into item (id, nome) values (4, 'b')"});
  Connection connection(kDefinition, manager_);
  // Row 5 is not committed when the reads happen, so only reads made inside this transaction can
  // see it. That is how the test notices a query that was sent outside of it.
  if (in_transaction) {
    connection.StartTransaction();
    Query writer(&connection);
    writer.Sql().Add("insert into item (id, nome) values (5, 'a')");
    writer.ExecSQL();
  }
  Query by_name(&connection);
  by_name.Sql().Add("select id from item where nome = :nome order by id");
  by_name.ParamByName("nome").SetValue(Value::String("a"));
  Query window(&connection);
  window.Sql().Add("select id, nome from item order by id");
  // Skipping one row and taking two gives ids 2 and 3, with or without row 5.
  window.Fetch().skip_rows = 1;
  window.Fetch().max_rows = 2;
  Query none(&connection);
  none.Sql().Add("select id from item where id > :id");
  // No id is above 99, so this query finds nothing. It must still end up active, with no rows.
  none.ParamByName("id").SetValue(Value::Integer(99));
  Query count(&connection);
  count.Sql().Add("select count(*) from item");
  // Plain pointers that own nothing; the queries above outlive the list. The results are compared
  // in this order.
  const std::vector<Query*> queries{&by_name, &window, &none, &count};

  // The name "a" belongs to ids 1 and 3, and to the uncommitted 5 inside the transaction; the
  // total is 4 or 5 in the same way.
  const std::vector<std::string> expected{in_transaction ? "1,3,5" : "1,3", "2:b,3:a", "", in_transaction ? "5" : "4"};
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> one_by_one;
    for (Query* query : queries) {
      // Nothing is closed in between: in the second round the queries are still active from
      // OpenTogether, and opening them again has to read afresh.
      query->Open();
      one_by_one.push_back(RowsOf(*query));
    }
    EXPECT_EQ(one_by_one, expected);
    Query::OpenTogether(queries);
    std::vector<std::string> together;
    for (Query* query : queries) {
      EXPECT_TRUE(query->Active());
      together.push_back(RowsOf(*query));
    }
    EXPECT_EQ(together, expected) << "round " << round;
  }
  EXPECT_EQ(window.FieldByName("NOME").AsString(), "a");  // the fields are the statement's
  // Undoes row 5, so the final count is 4 in both cases.
  if (in_transaction) connection.Rollback();
  EXPECT_EQ(Count(), "4");
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenTogetherTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InATransaction" : "OutsideATransaction"; });

TEST_F(EngineTest, AReadThatFailsAmongOthersOpenedTogetherLeavesNoneOpen) {
  Exec({"insert into item (id, nome) values (1, 'a')", "insert into item (id, nome) values (2, 'b')"});
  Connection connection(kDefinition, manager_);
  Query all(&connection);
  all.Sql().Add("select id from item order by id");
  Query divided(&connection);
  // With n = 9 the rows give 10 / -8 and 10 / -7, both -1 after integer division cuts the fraction
  // off. With n = 2 the first row gives 10 / -1 and the second divides by zero.
  divided.Sql().Add("select 10 / (id - cast(:n as integer)) from item order by id");
  const auto open = [&](int n) {
    divided.ParamByName("n").SetValue(Value::Integer(n));
    Query::OpenTogether({&all, &divided});
  };
  open(9);  // each read once, so that the next ones go together
  open(9);
  EXPECT_EQ(RowsOf(divided), "-1,-1");
  EXPECT_THROW(open(2), DatabaseError);  // 10 / 0 on the second row
  // This query has no fault of its own, yet it is closed as well: either the whole group is open
  // or none of it is.
  EXPECT_FALSE(all.Active());
  EXPECT_FALSE(divided.Active());
  // The same query objects open again after the failure, with no call needed to reset them.
  open(9);
  EXPECT_EQ(RowsOf(all), "1,2");
  EXPECT_EQ(RowsOf(divided), "-1,-1");
}

struct ArrayRunCase {
  std::string name;
  bool in_transaction;
};

class ArrayDmlTest : public EngineTest, public ::testing::WithParamInterface<ArrayRunCase> {};

// A row that fails undoes the rows of its run before it; a caller's transaction goes on without them.
TEST_P(ArrayDmlTest, GoesWholeOrNotAtAll) {
  // The key that the middle row of the failing run will collide with.
  Exec({"insert into item (id, nome) values (1, 'a')"});
  Connection connection(kDefinition, manager_);
  Query writer(&connection);
  writer.Sql().Add("insert into item (id, nome) values (:id, 'w')");
  const auto write = [&](int id) {
    writer.ParamByName("id").SetValue(Value::Integer(id));
    writer.ExecSQL();
  };
  Query insert(&connection);
  insert.Sql().Add("insert into item (id, nome) values (:id, 'x')");
  insert.SetArraySize(3);
  // Fills one parameter value per row and runs as many rows as there are ids. The list must not be
  // longer than the array size of 3 set above.
  const auto run = [&](std::vector<int> ids) {
    for (size_t row = 0; row < ids.size(); ++row)
      insert.ParamByName("id").SetValue(row, Value::Integer(ids[row]));
    return insert.Execute(ids.size());
  };
  if (GetParam().in_transaction) {
    connection.StartTransaction();
    write(2);
  }
  try {
    // Row 10 is written first, then 1 meets the existing key, so there is a finished row to undo
    // when the error comes.
    run({10, 1, 11});
    ADD_FAILURE() << "a key written twice";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kUniqueViolation) << error.what();
  }
  if (GetParam().in_transaction) {
    // Writing after the failed run shows that the caller's transaction is still usable, and that
    // row 2, written before the run, was not undone with it.
    write(3);
    connection.Commit();
  }
  EXPECT_EQ(Scalar("select count(*) from item where id >= 10"), "0");
  // Inside the caller's transaction rows 1, 2 and 3 stay; otherwise only the first row does.
  EXPECT_EQ(Count(), GetParam().in_transaction ? "3" : "1");
  // The same query takes a good list after the failure. Keys 10 and 11 are free again only because
  // the failed run left nothing behind.
  EXPECT_EQ(run({10, 11, 12}), 3);
  EXPECT_EQ(Scalar("select count(*) from item where id >= 10"), "3");
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayDmlTest,
                         ::testing::Values(ArrayRunCase{"InItsOwnTransaction", false},
                                           ArrayRunCase{"InTheCallersTransaction", true}),
                         [](const auto& info) { return info.param.name; });

// The row that a single run returns becomes the query's row; a run of several rows answers only how many it wrote.
TEST_F(EngineTest, ArrayDmlThatReturnsValuesGivesTheRowOfASingleRun) {
  Connection connection(kDefinition, manager_);
  Query insert(&connection);
  insert.Sql().Add("insert into item (id, nome) values (:id, 'r') returning id");
  insert.SetArraySize(3);
  // Rows are numbered from 0 and ids from 1, so this writes ids 1, 2 and 3.
  for (size_t row = 0; row < 3; ++row)
    insert.ParamByName("id").SetValue(row, Value::Integer(static_cast<std::int32_t>(row) + 1));
  EXPECT_EQ(insert.Execute(3), 3);
  // The statement has a returning clause, but after three rows the query has no current row and so
  // is not active.
  EXPECT_FALSE(insert.Active());
  // Back to a single row, the case in which the returned values become fields that can be read.
  insert.SetArraySize(1);
  insert.ParamByName("id").SetValue(Value::Integer(7));
  EXPECT_EQ(insert.ExecSQL(), 1);
  ASSERT_TRUE(insert.Active());
  EXPECT_EQ(insert.FieldByName("ID").AsInteger(), 7);
  // Three rows from the array run and one from the single run.
  EXPECT_EQ(Count(), "4");
}

// What the client's own thread does on SIGINT or SIGTERM, called directly: with the guard in place the client turns
// its shutdown down and the database stays in use.
TEST_F(EngineTest, TheClientKeepsServingWhenItsSignalShutdownIsTurnedDown) {
  // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before the
  // shutdown is asked for.
  const ClientSignalGuard guard;
  Exec({"insert into item (id, nome) values (1, 'a')"});
  // A non-zero answer means that the client did not shut down. The insert and the count after it
  // show that the database can still be used.
  EXPECT_NE(fb_shutdown(0, fb_shutrsn_signal), 0);
  Exec({"insert into item (id, nome) values (2, 'b')"});
  EXPECT_EQ(Count(), "2");
}

}  // namespace
}  // namespace db
