/*
 * Exercises connections, transactions and pooling against a real engine, Firebird or PostgreSQL.
 * The tests work through connection_ or connections of their own, and check the outcome with
 * Count, which borrows another connection and so sees committed work alone. Errors are caught as
 * DatabaseError and judged by their kind, so that both engines can share the tests. The last tests
 * kill an attachment from a second connection to see how the layer recovers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db_layer_test.h"
#include "platform/db/database_error.h"
#include "platform/text/text.h"

namespace db {
namespace {

class ConnectionTest : public DbLayerTest {
 protected:
  void SetUp() override {
    // The base class registers the definition that Exec connects with, so it has to run before the
    // tables are made.
    DbLayerTest::SetUp();
    // The order matters: detalhe refers to mestre, and its row needs master 1 to exist. Tests
    // start from one row in each table, which is why the counts below begin at 1.
    Exec(
        {"create table mestre (id integer not null constraint pk_mestre primary key,"
         " nome varchar(20) not null, codigo integer constraint uq_mestre_codigo unique,"
         " constraint ck_mestre_codigo check (codigo >= 0))",
         "create table detalhe (id integer not null constraint pk_detalhe primary key,"
         " id_mestre integer constraint fk_detalhe_mestre references mestre (id))",
         "insert into mestre (id, nome, codigo) values (1, 'um', 10)",
         "insert into detalhe (id, id_mestre) values (1, 1)"});
  }

  std::string Count(const std::string& table) { return Scalar("select count(*) from " + table); }

  // Attaches to nothing until it is first used, which the pool figures below rely on. As a member
  // of the derived class it is destroyed before manager_.
  Connection connection_{kDefinition, manager_};
};

struct ViolationCase {
  std::string name;
  std::string sql;
  ErrorKind kind;
  std::string table;         // the table whose constraint refused, in upper case; empty: not looked at
  std::string message_part;  // of Firebird's message
};

class ConstraintViolationTest : public ConnectionTest, public ::testing::WithParamInterface<ViolationCase> {};

TEST_P(ConstraintViolationTest, IsClassifiedWithTheEnginesMessage) {
  Query query(&connection_);
  query.Sql().Add(GetParam().sql);
  try {
    query.ExecSQL();
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), GetParam().kind) << error.what();
    EXPECT_TRUE(error.BrokeARule()) << error.what();
    // The not-null and check cases leave the table empty, so it is not compared for them.
    if (!GetParam().table.empty()) {
      EXPECT_EQ(text::ToUpper(error.Table()), GetParam().table);
    }
    // PostgreSQL has a separate code for each kind of violation, all in class 23, while Firebird
    // answers 23000 for them all. The Firebird branch therefore looks for the constraint or column
    // in the message as well.
    if (support::Target().PostgreSql()) {
      EXPECT_EQ(error.SqlState().substr(0, 2), "23") << error.SqlState();
    } else {
      EXPECT_EQ(error.SqlState(), "23000");
      EXPECT_NE(std::string(error.what()).find(GetParam().message_part), std::string::npos) << error.what();
    }
  }
}

// Each statement breaks a single rule, so the kind is unambiguous: DuplicateUniqueValue, for
// instance, uses the free id 2 and collides only on codigo 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstraintViolationTest,
    ::testing::Values(ViolationCase{"DeleteOfAReferencedRow", "delete from mestre where id = 1",
                                    ErrorKind::kForeignKeyViolation, "DETALHE",
                                    "violation of FOREIGN KEY constraint \"FK_DETALHE_MESTRE\" on table \"DETALHE\""},
                      ViolationCase{"DetailWithoutMaster", "insert into detalhe (id, id_mestre) values (2, 99)",
                                    ErrorKind::kForeignKeyViolation, "DETALHE",
                                    "Foreign key reference target does not exist"},
                      ViolationCase{"DuplicateKey", "insert into mestre (id, nome) values (1, 'outro')",
                                    ErrorKind::kUniqueViolation, "MESTRE", "PK_MESTRE"},
                      ViolationCase{"DuplicateUniqueValue", "insert into mestre (id, nome, codigo) values (2, 'b', 10)",
                                    ErrorKind::kUniqueViolation, "MESTRE", "UQ_MESTRE_CODIGO"},
                      ViolationCase{"NullInARequiredColumn", "insert into mestre (id, nome) values (3, null)",
                                    ErrorKind::kNotNullViolation, "", "\"MESTRE\".\"NOME\""},
                      ViolationCase{"ValueAgainstACheck", "insert into mestre (id, nome, codigo) values (4, 'x', -1)",
                                    ErrorKind::kConstraintViolation, "", "CK_MESTRE_CODIGO"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConnectionTest, StatementsOutsideATransactionCommitOnTheirOwn) {
  Query query(&connection_);
  query.Sql().Add("insert into mestre (id, nome) values (2, 'dois')");
  query.ExecSQL();
  EXPECT_FALSE(connection_.InTransaction());
  EXPECT_EQ(Count("mestre"), "2");  // seen from another connection at once
}

TEST_F(ConnectionTest, CommitKeepsAndRollbackDropsTheTransactionsWork) {
  Query query(&connection_);
  // One query serves both transactions; a new value for :id is all that changes between the runs.
  query.Sql().Add("insert into mestre (id, nome) values (:id, 'x')");

  connection_.StartTransaction();
  EXPECT_TRUE(connection_.InTransaction());
  query.ParamByName("id").SetValue(Value::Integer(2));
  query.ExecSQL();
  EXPECT_EQ(Count("mestre"), "1");  // not visible before the commit
  connection_.Commit();
  EXPECT_FALSE(connection_.InTransaction());
  EXPECT_EQ(Count("mestre"), "2");

  connection_.StartTransaction();
  query.ParamByName("id").SetValue(Value::Integer(3));
  query.ExecSQL();
  connection_.Rollback();
  EXPECT_EQ(Count("mestre"), "2");

  EXPECT_THROW(connection_.Commit(), DatabaseError);
  connection_.StartTransaction();
  // The refused second start leaves the first transaction open, so the Rollback below still has
  // something to end.
  EXPECT_THROW(connection_.StartTransaction(), DatabaseError);
  connection_.Rollback();
}

TEST_F(ConnectionTest, AnAttachmentGivenBackInsideATransactionIsRolledBackAndReused) {
  {
    Connection connection(kDefinition, manager_);
    Query query(&connection);
    connection.StartTransaction();
    query.Sql().Add("insert into mestre (id, nome) values (2, 'perdido')");
    query.ExecSQL();
    // Close without Commit or Rollback hands the attachment back with work pending. The pool must
    // undo that work before anyone else gets it, or the next borrower would inherit the
    // transaction.
    connection.Close();
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_FALSE(connection.Connected());
  }
  EXPECT_EQ(Count("mestre"), "1");
  const PoolStats stats = manager_.Stats(kDefinition);
  EXPECT_EQ(stats.opened, 1u);  // the same attachment served Count afterwards
  EXPECT_EQ(stats.idle, 1u);
}

TEST_F(ConnectionTest, CommitReadsTheRemainingRowsOfAnOpenCursorOrDropsThem) {
  // Ids 2 to 6 join row 1 from SetUp, which makes six rows, more than one batch of two.
  for (int id = 2; id <= 6; ++id)
    Exec({"insert into mestre (id, nome) values (" + std::to_string(id) + ", 'n')"});
  for (const AutoFetchAll mode : {AutoFetchAll::kAll, AutoFetchAll::kTruncate}) {
    Query query(&connection_);
    query.Fetch().batch_size = 2;
    query.Fetch().auto_fetch_all = mode;
    connection_.StartTransaction();
    query.Open("select id from mestre order by id");
    // RecordCount counts the rows fetched so far, not those the select would find.
    EXPECT_EQ(query.RecordCount(), 2u);
    connection_.Commit();
    // The commit ends the cursor on the server. kAll fetches the other four rows first, giving 6;
    // kTruncate keeps the 2 already read, and Last then stops at id 2.
    EXPECT_EQ(query.RecordCount(), mode == AutoFetchAll::kAll ? 6u : 2u);
    query.Last();
    EXPECT_EQ(query.Fields(0).AsInteger(), mode == AutoFetchAll::kAll ? 6 : 2);
  }
}

TEST_F(ConnectionTest, ALockedRowIsALockConflict) {
  ConnectionDefinition impatient = Definition();
  // Both connections are used from one thread, so the first could never commit while the second
  // waited. A timeout of zero reports the conflict at once.
  impatient.lock_timeout = std::chrono::seconds(0);
  Define("Impatient", impatient);
  Connection first("Impatient", manager_);
  Connection second("Impatient", manager_);
  Query update_first(&first);
  Query update_second(&second);
  update_first.Sql().Add("update mestre set nome = 'a' where id = 1");
  update_second.Sql().Add("update mestre set nome = 'b' where id = 1");
  first.StartTransaction();
  update_first.ExecSQL();
  second.StartTransaction();
  try {
    update_second.ExecSQL();
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kLockConflict) << error.what();
  }
  // The refused update does not end the second transaction, so it is closed here by hand.
  second.Rollback();
  first.Commit();
}

TEST_F(ConnectionTest, AnUnknownDefinitionIsAnError) {
  Connection connection("Nao_Existe", manager_);
  // Building a connection with an unknown name does not fail; the error waits until Open.
  EXPECT_EQ(connection.DriverId(), "");
  EXPECT_THROW(connection.Open(), DatabaseError);
  EXPECT_EQ(connection_.DriverId(), support::Target().driver_id);
}

// Asks the server for its own number of this session, so two equal answers mean the same
// attachment. In Firebird, rdb$database serves as a table with a single row.
std::int64_t AttachmentId(Connection& connection) {
  Query query(&connection);
  query.Open(support::Target().PostgreSql() ? "select pg_backend_pid()"
                                            : "select current_connection from rdb$database");
  return query.Fields(0).AsLargeInt();
}

void Kill(Connection& killer, std::int64_t attachment_id) {
  Query query(&killer);
  const bool postgresql = support::Target().PostgreSql();
  // PostgreSQL ends a session through a function called in a select, so the query has to be
  // opened; Firebird does it with a delete from its monitoring table, which is executed.
  query.Sql().Add(postgresql ? "select pg_terminate_backend(cast(:id as integer))"
                             : "delete from mon$attachments where mon$attachment_id = :id");
  query.ParamByName("id").SetValue(Value::LargeInt(attachment_id));
  if (postgresql) {
    query.Open();
  } else {
    query.ExecSQL();
  }
}

TEST_F(ConnectionTest, OutsideATransactionTheNextStatementAttachesAgain) {
  Connection killer(kDefinition, manager_);
  // Reading the id also makes connection_ attach, so there is a session to kill.
  const std::int64_t before = AttachmentId(connection_);
  Kill(killer, before);

  Query query(&connection_);
  query.Open("select count(*) from mestre");
  EXPECT_EQ(query.Fields(0).AsInteger(), 1);
  EXPECT_NE(AttachmentId(connection_), before);
}

TEST_F(ConnectionTest, InsideATransactionTheLossIsReportedAndTheTransactionIsGone) {
  Connection killer(kDefinition, manager_);
  connection_.StartTransaction();
  Query query(&connection_);
  query.Sql().Add("insert into mestre (id, nome) values (5, 'cinco')");
  query.ExecSQL();
  Kill(killer, AttachmentId(connection_));
  try {
    // The attachment is found dead here. Attaching again silently would lose the first insert
    // without the caller knowing, so inside a transaction the loss has to surface as an error.
    query.ExecSQL();
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kConnectionLost) << error.what();
    EXPECT_FALSE(error.BrokeARule());
  }
  EXPECT_FALSE(connection_.InTransaction());
  EXPECT_FALSE(connection_.Connected());
  EXPECT_EQ(Count("mestre"), "1");
  // The same id 5 can go in again because the first insert died with its transaction; had it
  // survived, the primary key would refuse this one.
  query.ExecSQL();  // a new attachment, committing on its own
  EXPECT_EQ(Count("mestre"), "2");
}

}  // namespace
}  // namespace db
