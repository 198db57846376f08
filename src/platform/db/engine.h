// The seam between the data-access layer and a database engine. Connection, Query and Pool talk to an engine only
// through these classes; each engine (one folder beside this file) implements them on its client library, whose
// headers stay inside that folder.
//
// Ownership follows the engine's handles: a Session owns one physical attachment, and everything made from it (its
// transactions, statements and cursors) must be destroyed before it. A cursor must also be destroyed before its
// statement and the transaction it reads in. Destructors never throw: what the engine refuses while a handle is let
// go of (the link is gone, say) only frees the client's side.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection_definition.h"
#include "platform/db/database_error.h"
#include "platform/db/field_type.h"
#include "platform/db/value.h"

namespace db {

// An output column of a prepared statement, as the engine describes it.
struct ColumnInfo {
  std::string name;      // the alias; an unquoted one in capitals whatever the engine folds it to
  std::string relation;  // the table it comes from; empty for an expression
  std::string field;     // the column of that table
  FieldType type = FieldType::kUnknown;
  int size = 0;   // characters of a text column, bytes of a binary one; 0 for the other types
  int scale = 0;  // decimal places
  bool nullable = true;
};

// How a transaction meets a row that another open transaction has changed: it waits as long as the definition
// says, or fails at once, for work that has something else to do meanwhile. Failing at once is kLockConflict, or
// kUniqueViolation for a key that the other transaction wrote (Firebird cannot tell it from a committed one).
enum class LockWait { kDefinition, kNoWait };

// What a failed statement leaves of its transaction. kUndone: the transaction goes on without the statement's
// effects, for work that meets a refusal and carries on (Firebird does so at no cost; PostgreSQL wraps every
// statement in a savepoint, a subtransaction each, which slows every session's snapshots once a transaction holds
// more than 64). kAborts: the caller ends the transaction at any failure (RunInTransaction rolls it back), so the
// engine need not keep it usable; an engine that aborts it makes its commit fail.
enum class StatementFailure { kUndone, kAborts };

// A transaction of a session. One that was neither committed nor rolled back is rolled back when destroyed. A
// failed Commit leaves it open, so the caller may still roll it back (or let it go).
class Transaction {
 public:
  virtual ~Transaction() = default;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

// The rows of an opened statement; closed quietly when destroyed.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Reads the next row into `row`, one value per column of the statement; false after the last row.
  virtual bool Fetch(std::vector<Value>& row) = 0;
  // Closes now, reporting what the engine says.
  virtual void Close() = 0;
};

// A prepared statement with its parameters (positional, in the order of the "?" of its text) and its columns.
class Statement {
 public:
  virtual ~Statement() = default;

  virtual const std::string& Sql() const = 0;
  // True for statements that yield rows through a cursor; the others are executed, RETURNING values included.
  virtual bool HasCursor() const = 0;
  // A plain SELECT: it changes nothing, so it may run in a read-only transaction.
  virtual bool ReadsOnly() const = 0;
  // Worth keeping prepared on the session (not DDL, which must not pin the objects it changes).
  virtual bool Reusable() const = 0;

  virtual size_t ParameterCount() const = 0;
  virtual const std::vector<ColumnInfo>& Columns() const = 0;

  // Sets a parameter, converted to the type the statement declares for it (large values are written in
  // `transaction`); a value that does not convert raises DatabaseError of kind kConversion.
  virtual void Bind(size_t index, const Value& value, Transaction& transaction) = 0;
  // Runs a statement that HasCursor with the bound parameters.
  virtual std::unique_ptr<Cursor> OpenCursor(Transaction& transaction) = 0;
  // Runs a statement without a cursor once per row of parameters, `bind(row)` binding row 0 to `rows` - 1 before it
  // runs, and answers the rows they affected, summed; the row that the last one returns (RETURNING) is put in
  // `returned` when that is given. The rows go as one statement: one that fails fails the run, and leaves of the
  // transaction what a failed statement leaves (under kUndone nothing of the run stays). An engine with a network
  // between it and the caller sends them in one round trip.
  virtual std::int64_t Execute(Transaction& transaction, size_t rows, const std::function<void(size_t row)>& bind,
                               std::vector<Value>* returned) = 0;
};

// The engine's own SQL for what the layer and the key generators build.
class Dialect {
 public:
  virtual ~Dialect() = default;

  // Appended to a SELECT so that the engine leaves out `skip_rows` rows and returns at most `max_rows` (a value
  // of 0 or less: no limit); each clause on a line of its own. Empty when there is neither.
  virtual std::string FetchWindow(std::int64_t skip_rows, std::int64_t max_rows) const = 0;
  // One parameter, a table as the catalogue spells it; one column: the names of the table's columns that the
  // database fills (identity) or computes.
  virtual std::string GeneratedColumnsSql() const = 0;
  // One row, one column: how many of `tables` (at least one, each named as it is written unquoted in a statement,
  // so folded as the engine folds such names) the database has.
  virtual std::string TableCountSql(const std::vector<std::string>& tables) const = 0;

  // Key generators, named by `generator` as it is written in a statement (quoted when needed). The three value
  // statements answer one row with the value in its only column.
  virtual std::string NextValueSql(std::string_view generator, std::int64_t increment) const = 0;
  virtual std::string CurrentValueSql(std::string_view generator) const = 0;
  virtual std::string SetValueSql(std::string_view generator, std::int64_t value) const = 0;

  // Parameter :nome_coluna, a column name in upper case; one column, data_type: the name of the field type
  // ("ftInteger", "ftString", ...) of each table column of that name (a view's columns left out).
  virtual std::string FieldTypeSql() const = 0;

  // How the catalogue spells a name written without quotes (the engine folds its letter case).
  virtual std::string CatalogueName(std::string_view unquoted) const = 0;

  // A table or column named as the catalogue spells it (as ColumnInfo reports it), written as a quoted identifier:
  // the same on every engine.
  std::string QuotedName(std::string_view catalogue_name) const;
  // `text` as an SQL string literal, its quotes doubled: the same on every engine (PostgreSQL reads a backslash as
  // itself, its standard_conforming_strings being on).
  static std::string Literal(std::string_view text);
};

// One physical attachment to a database. Used by one thread at a time: the pool hands it to one Connection.
class Session {
 public:
  virtual ~Session() = default;
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A read-committed transaction that meets locks as `wait` says and failed statements as `failure` says.
  virtual std::unique_ptr<Transaction> StartTransaction(LockWait wait, StatementFailure failure) = 0;
  // The read-only, read-committed transaction in which statements that only read run when their connection has
  // no transaction: started once and kept with the session, never ended by its users. Every transaction start
  // costs the engine a page write, and a read-only read-committed one holds nothing back, so reads share this one.
  virtual Transaction& ReadTransaction() = 0;

  // The statement kept earlier for exactly this text, or a new one prepared in `transaction`. The caller owns it
  // until it gives it back with Keep.
  virtual std::unique_ptr<Statement> Prepare(std::string_view sql, Transaction& transaction) = 0;
  // Keeps a statement prepared for reuse; statements not worth keeping, and every one once broken, are freed.
  virtual void Keep(std::unique_ptr<Statement> statement) = 0;
  // Opens each of `statements` (prepared on this session, each HasCursor, its parameters bound) in `transaction`,
  // as OpenCursor does one after the other, and answers their cursors in the same order. The first failure is
  // raised and leaves no cursor open. An engine with a network between it and the caller reads together, in one
  // round trip, those whose rows it expects to come whole; here they open one by one.
  virtual std::vector<std::unique_ptr<Cursor>> OpenCursors(const std::vector<Statement*>& statements,
                                                           Transaction& transaction);

  // After the server went away: the client's end of the link is closed, so nothing more reaches the server and
  // every later call fails at once; the handles are only released.
  virtual void MarkBroken() = 0;
  virtual bool Broken() const = 0;

  virtual const Dialect& SqlDialect() const = 0;

  // The columns of a table that the database fills itself or computes: clients never write them. Read from the
  // catalogue once per table and session.
  const std::set<std::string>& GeneratedColumns(const std::string& relation, Transaction& transaction);

  std::chrono::steady_clock::time_point idle_since;

 private:
  std::map<std::string, std::set<std::string>> generated_columns_;
};

// While one lives, the engines' client libraries leave SIGINT and SIGTERM to the process. Left alone, the Firebird
// client shuts its engine down on a thread of its own as soon as such a signal arrives, plug-ins unloaded
// included, while the process is still draining requests and closing its attachments in order. Made before the
// first attachment and destroyed after the last is closed; one at a time. Throws DatabaseError when a client
// refuses.
class ClientSignalGuard {
 public:
  ClientSignalGuard();
  ~ClientSignalGuard();
  ClientSignalGuard(const ClientSignalGuard&) = delete;
  ClientSignalGuard& operator=(const ClientSignalGuard&) = delete;
};

// The engine of a definition, chosen by its driver id ("FB": Firebird, "PG": PostgreSQL). An unknown driver id raises
// DatabaseError.
std::unique_ptr<Session> OpenSession(const ConnectionDefinition& definition);
const Dialect& DialectOf(std::string_view driver_id);

}  // namespace db
