// The dataset utilities on a real schedule database: empty-result conditions from the key fields of a prepared
// query, and the batch execution of statements with parameter arrays inside the caller's transaction.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "params/data_set_utils.h"
#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "platform/db/query.h"
#include "platform/text/text.h"
#include "support/db_test.h"

namespace params {
namespace {

// A statement with parameter rows, run once per row on a plain query in the connection's transaction: the shape
// the array operations ask of a query, so that their bookkeeping meets the real engine.
class RowArrayStatement {
 public:
  RowArrayStatement(db::Connection& connection, std::string_view sql) : query_(&connection) {
    // The text is set once; Execute then only changes parameter values between runs.
    query_.Sql().SetText(sql);
  }

  std::int64_t ArraySize() const { return static_cast<std::int64_t>(rows_.size()); }
  // Growing keeps the existing rows and adds empty ones; setting 0 drops them all.
  void SetArraySize(std::int64_t size) { rows_.resize(static_cast<size_t>(size)); }
  void Set(std::int64_t row, const std::string& param, db::Value value) {
    // Throws when the row is outside the current size, so the array must be grown before a row is
    // filled.
    rows_.at(static_cast<size_t>(row))[param] = std::move(value);
  }
  // Runs rows offset to offset + times - 1 and adds up the affected rows: times 2 with offset 1
  // runs rows 1 and 2. A parameter the row does not set is left as it was on the query. An error
  // ends the loop and passes to the caller, with later rows not run.
  std::int64_t Execute(std::int64_t times, std::int64_t offset) {
    std::int64_t affected = 0;
    for (std::int64_t row = offset; row < offset + times; ++row) {
      for (const auto& [param, value] : rows_.at(static_cast<size_t>(row)))
        query_.ParamByName(param).SetValue(value);
      affected += query_.ExecSQL();
    }
    return affected;
  }

 private:
  db::Query query_;
  std::vector<std::map<std::string, db::Value>> rows_;
};

// Stops the build here, with a short message, if this class no longer has the shape the array
// operations require.
static_assert(ArrayDmlQuery<RowArrayStatement>);

class DataSetUtilsDbTest : public support::DbConnectionsTest {
 protected:
  std::int64_t InsertSchedule(const std::string& description) {
    db::Query insert(&connection_);
    insert.Sql().SetText(
        "insert into agendamento (descricao_age, callback_age, status_age) values (:d, 'http://h/cb', 0)"
        " returning id_age");
    insert.ParamByName("d").SetValue(db::Value::String(description));
    insert.ExecSQL();
    // The returning clause makes the new id readable as a field after ExecSQL.
    return insert.FieldByName("id_age").AsLargeInt();
  }

  std::int64_t Count(const std::string& sql) {
    // Reads through the same connection as the statements under test, so it also sees changes that
    // are not committed yet.
    db::Query query(&connection_);
    query.Open(sql);
    return query.Fields(0).AsLargeInt();
  }

  // A run-log insert with `rows` parameter rows, each row's user named after its index.
  std::unique_ptr<RowArrayStatement> LogInsert(int rows) {
    auto statement = std::make_unique<RowArrayStatement>(
        connection_, "insert into agendamento_log (usuario_log, acao_log) values (:u, :a)");
    for (int i = 0; i < rows; ++i) {
      // The index returned for the added row equals i, as the array starts empty and grows by one
      // each time.
      const std::int64_t row = DataSetUtils::IncArraySize(*statement, 1);
      statement->Set(row, "u", db::Value::String("user" + std::to_string(row)));
      statement->Set(row, "a", db::Value::Integer(0));
    }
    return statement;
  }

  // Shared by the helpers and statements of a test, so a transaction started on it covers all of
  // them.
  db::Connection connection_{"agendamento", manager_};
};

TEST_F(DataSetUtilsDbTest, EmptySqlFromKeyOriginsMatchesNoRow) {
  // One row must exist, or the queries below would be empty even without the condition.
  InsertSchedule("um");
  struct Case {
    const char* sql;
    std::vector<const char*> keys;
    const char* expected;
  };
  // The condition opens with where or and, depending on the statement, then asks for null in each
  // key's origin column. With no usable key it becomes 1 <> 1, which no row satisfies.
  const Case cases[] = {
      {"select age.id_age, age.descricao_age\n  from agendamento age", {"ID_AGE"}, " where  ID_AGE is null"},
      {"select age.id_age, age.descricao_age from agendamento age where age.status_age = 0",
       {"ID_AGE", "DESCRICAO_AGE"},
       " and  ID_AGE is null and DESCRICAO_AGE is null"},
      // A key on an expression has no origin, so it adds nothing.
      {"select age.id_age, upper(age.descricao_age) as nome from agendamento age", {"NOME"}, " where  1 <> 1"},
      {"select age.descricao_age from agendamento age", {}, " where  1 <> 1"},
  };
  for (const auto& c : cases) {
    db::Query query(&connection_);
    query.Sql().SetText(c.sql);
    // Preparing makes the result columns known without opening the query, so the key flags can be
    // set on its fields.
    query.Prepare();
    for (const char* key : c.keys)
      query.FieldByName(key).SetFlag(db::ProviderFlag::kInKey, true);
    const std::string condition = DataSetUtils::GetEmptySQL(query);
    // The origins are spelt as the engine's catalogue has them: upper case in Firebird, lower case in PostgreSQL.
    EXPECT_TRUE(text::EqualsIgnoreCase(condition, c.expected)) << c.sql << ": " << condition;
    // The first key is named even when it is an expression without an origin, as NOME is.
    EXPECT_EQ(DataSetUtils::GetKeyField(query), c.keys.empty() ? "" : c.keys.front()) << c.sql;

    // Running the extended statement shows that the condition is valid SQL and not just the
    // expected text.
    query.Sql().Add(condition);
    query.Open();
    EXPECT_TRUE(query.Eof()) << c.sql;
    EXPECT_EQ(query.RecordCount(), 0u) << c.sql;
  }
}

TEST_F(DataSetUtilsDbTest, IncArraySizeAnswersTheFirstNewRow) {
  RowArrayStatement statement(connection_, "delete from agendamento where id_age = :id");
  // The answer is the size before growing, which is the index of the first new row: 0 for an empty
  // array, then 1 when two rows join the single one.
  EXPECT_EQ(DataSetUtils::IncArraySize(statement, 1), 0);
  EXPECT_EQ(statement.ArraySize(), 1);
  EXPECT_EQ(DataSetUtils::IncArraySize(statement, 2), 1);
  EXPECT_EQ(statement.ArraySize(), 3);
}

TEST_F(DataSetUtilsDbTest, ArrayRunsEveryRowInTheCallersTransaction) {
  connection_.StartTransaction();
  const auto statement = LogInsert(3);
  EXPECT_TRUE(DataSetUtils::ExecutarArrayDML(*statement, "Falha ao gravar o log"));
  EXPECT_EQ(Count("select count(*) from agendamento_log where usuario_log in ('user0', 'user1', 'user2')"), 3);
  // Rolling back removes all three rows, which shows that the array run did not commit by itself.
  connection_.Rollback();
  EXPECT_EQ(Count("select count(*) from agendamento_log"), 0);
}

TEST_F(DataSetUtilsDbTest, FewerAffectedRowsThanArrayRowsAnswerFalseWithoutRaising) {
  const std::int64_t first = InsertSchedule("um");
  const std::int64_t second = InsertSchedule("dois");
  RowArrayStatement statement(connection_, "update agendamento set status_age = 1 where id_age = :id");
  // The third id lies far beyond the two just inserted, so its update finds no row: three rows
  // run, two are affected.
  for (const std::int64_t id : {first, second, second + 1000}) {
    statement.Set(DataSetUtils::IncArraySize(statement, 1), "id", db::Value::LargeInt(id));
  }
  EXPECT_FALSE(DataSetUtils::ExecutarArrayDML(statement, ""));
  // The two updates that did match stay in place; a false answer undoes nothing.
  EXPECT_EQ(Count("select count(*) from agendamento where status_age = 1"), 2);
}

TEST_F(DataSetUtilsDbTest, EmptyArrayIsSuccessWithoutRunning) {
  // The table does not exist, so any attempt to run the statement would raise an error.
  RowArrayStatement statement(connection_, "insert into tabela_que_nao_existe values (:x)");
  EXPECT_TRUE(DataSetUtils::ExecutarArrayDML(statement, "nunca usado"));
}

TEST_F(DataSetUtilsDbTest, ErrorOfTheRunCarriesTheHelpTextAndKeepsItsKind) {
  RowArrayStatement statement(connection_, "insert into agendamento (descricao_age, callback_age) values (:d, :c)");
  // Null goes into a column that does not accept it, which makes the engine itself raise the
  // error.
  statement.Set(DataSetUtils::IncArraySize(statement, 1), "d", db::Value::Null());
  try {
    DataSetUtils::ExecutarArrayDML(statement, "Falha ao gravar o log");
    FAIL() << "no error";
  } catch (const db::DatabaseError& error) {
    const std::string message = error.what();
    // A search from the end limited to position 0 tests for a prefix: help text and line break
    // first, then the engine's message.
    EXPECT_EQ(message.rfind("Falha ao gravar o log\r\n", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Falha ao gravar o log\r\n").size());
    EXPECT_EQ(error.Kind(), db::ErrorKind::kNotNullViolation);
    EXPECT_FALSE(error.SqlState().empty());  // the engine's own error
  }
}

TEST_F(DataSetUtilsDbTest, MinimumArraySizeRunsOnlyFullBatchesAndEmptiesThem) {
  const auto statement = LogInsert(2);
  // The explicit 64-bit integer selects the overload with a minimum size. Two rows are fewer than
  // three, so it answers true, runs nothing and keeps the rows for later.
  EXPECT_TRUE(DataSetUtils::ExecutarArrayDML(*statement, std::int64_t{3}));
  EXPECT_EQ(statement->ArraySize(), 2);
  EXPECT_EQ(Count("select count(*) from agendamento_log"), 0);

  const std::int64_t row = DataSetUtils::IncArraySize(*statement, 1);
  statement->Set(row, "u", db::Value::String("user2"));
  statement->Set(row, "a", db::Value::Integer(0));
  // The third row, index 2, completes the batch: now all three run and the array is emptied for
  // the next one.
  EXPECT_TRUE(DataSetUtils::ExecutarArrayDML(*statement, std::int64_t{3}));
  EXPECT_EQ(statement->ArraySize(), 0);
  EXPECT_EQ(Count("select count(*) from agendamento_log"), 3);
}

TEST_F(DataSetUtilsDbTest, QueryArrayStopsAtTheFirstShortRun) {
  const std::int64_t id = InsertSchedule("um");
  const auto logs = LogInsert(1);
  RowArrayStatement missing(connection_, "update agendamento set status_age = 1 where id_age = :id");
  missing.Set(DataSetUtils::IncArraySize(missing, 1), "id", db::Value::LargeInt(id + 1000));
  RowArrayStatement never(connection_, "delete from agendamento where id_age = :id");
  never.Set(DataSetUtils::IncArraySize(never, 1), "id", db::Value::LargeInt(id));

  // The log insert succeeds, the update misses its row, and the delete behind it is never reached,
  // so the schedule survives.
  EXPECT_FALSE(DataSetUtils::ExecutarArrayDML(std::vector<RowArrayStatement*>{logs.get(), &missing, &never}));
  EXPECT_EQ(Count("select count(*) from agendamento_log"), 1);
  EXPECT_EQ(Count("select count(*) from agendamento"), 1);
  // This overload leaves the rows in the arrays, and the insert already done is not taken back.
  EXPECT_EQ(logs->ArraySize(), 1);

  const auto again = LogInsert(2);
  // The delete still holds its one row from before and now runs, because the insert ahead of it
  // affected both of its rows.
  EXPECT_TRUE(DataSetUtils::ExecutarArrayDML(std::vector<RowArrayStatement*>{again.get(), &never}));
  EXPECT_EQ(Count("select count(*) from agendamento"), 0);
}

}  // namespace
}  // namespace params
