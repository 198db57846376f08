// Internal: one libpq connection, the round trips made on it (pipelined, and atomic inside a transaction block),
// the statements it keeps prepared and what it has read of the catalogue.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection_definition.h"
#include "platform/db/engine.h"

struct pg_conn;
struct pg_result;

namespace db::postgresql {

class Transaction;

struct ResultDeleter {
  void operator()(pg_result* result) const;
};
using Result = std::unique_ptr<pg_result, ResultDeleter>;

// Closes a libpq connection (PQfinish).
struct LinkDeleter {
  void operator()(pg_conn* connection) const;
};
using Link = std::unique_ptr<pg_conn, LinkDeleter>;

// Parameter values of a command, as libpq takes them: text, or binary where `binary` says so.
struct Parameters {
  std::vector<unsigned> types;  // type OIDs; 0 lets the server infer
  std::vector<std::optional<std::string>> values;
  std::vector<int> binary;  // 1 for a value sent as bytes
};

// One command of a round trip.
struct Command {
  enum class Kind {
    kSql,       // `text` run with `parameters` (one statement)
    kPrepare,   // `text` prepared as the statement `name`
    kDescribe,  // the prepared statement `name` described
    kExecute,   // the prepared statement `name` run with `parameters`
  };
  Kind kind = Kind::kSql;
  std::string name;
  std::string text;
  const Parameters* parameters = nullptr;

  static Command Sql(std::string text, const Parameters* parameters = nullptr) {
    return {Kind::kSql, {}, std::move(text), parameters};
  }
};

// Where a result column comes from.
struct ColumnOrigin {
  std::string table;
  std::string column;
  bool not_null = false;
};

class Session final : public db::Session {
 public:
  explicit Session(const ConnectionDefinition& definition);
  // Frees the kept statements with the connection itself: closing it frees everything on the server at once.
  ~Session() override;

  std::unique_ptr<db::Transaction> StartTransaction(LockWait wait, StatementFailure failure) override;
  db::Transaction& ReadTransaction() override;
  std::unique_ptr<db::Statement> Prepare(std::string_view sql, db::Transaction& transaction) override;
  void Keep(std::unique_ptr<db::Statement> statement) override;
  // The statements read directly go in one round trip, the others open one by one.
  std::vector<std::unique_ptr<db::Cursor>> OpenCursors(const std::vector<db::Statement*>& statements,
                                                       db::Transaction& transaction) override;
  void MarkBroken() override;
  bool Broken() const override { return connection_ == nullptr; }
  const db::Dialect& SqlDialect() const override;

  // Runs `commands` in one round trip and answers the result of each. Within `transaction` when one is given: a
  // transaction block that has not begun yet begins in the same round trip. Whenever the session is inside a
  // transaction block a failure leaves it as `failure` says: kUndone wraps the commands in a savepoint, in the same
  // round trip (one more round trip only when they fail); kAborts leaves the block aborted, and its commit fails.
  std::vector<Result> Exchange(std::vector<Command> commands, Transaction* transaction,
                               StatementFailure failure = StatementFailure::kUndone);
  // Runs `commands` in one round trip as they are; the first error is raised once every result is read.
  std::vector<Result> RoundTrip(const std::vector<Command>& commands);

  // A name not used before on this session, for a prepared statement or a cursor.
  std::string NewName(std::string_view prefix);
  // Where each column of `table` comes from, read from the catalogue once per table and session; null for an
  // unknown table.
  const ColumnOrigin* Origin(unsigned table, int column);
  // Reads the catalogue rows of the tables not read yet, in one round trip.
  void LoadOrigins(const std::vector<unsigned>& tables);

  // The transaction that began the open transaction block; null outside one.
  const Transaction* BlockOwner() const { return block_owner_; }
  // The transaction block ended (committed, rolled back, or ended by the server); the cursors of the block left to
  // close are gone with it.
  void BlockEnded();
  // Closes the cursor `name` in the next round trip instead of one of its own: a cursor is closed after its last
  // rows were read, and the session's next command follows soon. `in_block`: the cursor lives in the open
  // transaction block, and ends with it if that comes first.
  void CloseLater(std::string name, bool in_block);
  bool Closing() const { return closing_; }

 private:
  bool InBlock() const;
  void RequireLink() const;

  Link connection_;  // null once broken
  std::unique_ptr<Transaction> read_transaction_;
  const Transaction* block_owner_ = nullptr;
  // Cursors to close in the next round trip: those that outlive blocks (WITH HOLD), and those of the open block.
  std::vector<std::string> held_closes_;
  std::vector<std::string> block_closes_;
  unsigned long long names_ = 0;
  bool closing_ = false;
  std::map<unsigned, std::map<int, ColumnOrigin>> origins_;  // table OID -> column number -> origin
  // Most recently kept first; bounded so that idle sessions hold few server resources.
  std::list<std::unique_ptr<db::Statement>> statements_;
};

}  // namespace db::postgresql
