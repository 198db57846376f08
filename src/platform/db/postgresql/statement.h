// Internal: a statement prepared on the server under a name of its own, with its parameter types and its columns
// as the server describes them, and the cursor of an opened one.
//
// A statement whose result has fitted one batch is read with one execution of the prepared statement, its rows
// whole in one round trip; the server neither parses nor plans it again. Other rows are read through a server
// cursor, a batch per round trip, so a big result never sits whole in memory and other statements may run on the
// session between batches: a statement starts that way, and goes back to it once a direct read outgrows a batch. In a
// transaction block the cursor lives in the block; in the read transaction (autocommit) it is declared WITH HOLD, which
// outlives the implicit transaction of its declaration: the server keeps the rows not read yet (in memory, then in a
// temporary file) until the cursor is closed, and the session is never left idle inside a transaction.
//
// A statement with a column of unbounded length (text, bytea, varchar without a length) may have rows of megabytes:
// it is never read directly, and its cursor asks for as many rows per round trip as fit about db::kBatchBytes by the
// longest row of the batch before (one to start with), so that what a batch holds stays bounded whatever the texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/engine.h"
#include "platform/db/postgresql/session.h"
#include "platform/db/postgresql/type_mapping.h"

namespace db::postgresql {

class Transaction;

class Statement final : public db::Statement {
 public:
  Statement(Session& session, std::string sql);
  // Deallocates the prepared statement unless the session is closing anyway or gone.
  ~Statement() override;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& Sql() const override { return sql_; }
  bool HasCursor() const override { return has_cursor_; }
  bool ReadsOnly() const override { return reads_only_; }
  bool Reusable() const override { return reusable_; }
  size_t ParameterCount() const override { return parameters_.types.size(); }
  const std::vector<ColumnInfo>& Columns() const override { return columns_; }

  void Bind(size_t index, const Value& value, db::Transaction& transaction) override;
  std::unique_ptr<db::Cursor> OpenCursor(db::Transaction& transaction) override;
  std::int64_t Execute(db::Transaction& transaction, size_t rows, const std::function<void(size_t)>& bind,
                       std::vector<Value>* returned) override;

  Session& Owner() { return session_; }
  // Its last result fitted one batch and its rows have a bounded length: the next one is read directly, by
  // DirectRead.
  bool FitsBatch() const { return fits_batch_; }
  // The rows a cursor asks for in its next round trip.
  int BatchRows() const { return batch_rows_; }
  // Learns from `rows`, a batch just read, how many rows the next round trip may ask for.
  void Measure(const pg_result* rows);
  // The command that reads its rows whole with the bound parameters, to send in a round trip with others.
  Command DirectRead() const;
  // The cursor of the rows that DirectRead answered.
  std::unique_ptr<db::Cursor> DirectCursor(Transaction& transaction, Result rows);
  // What a failure while it is read in `transaction` leaves of its block: a plain read aborts it, one that locks rows
  // (FOR UPDATE, FOR SHARE) fails as the transaction's statements do, as a caller may go on past a row it could not
  // lock.
  StatementFailure ReadFailure(const Transaction& transaction) const;
  // Row `index` of `result`, one value per column.
  void ReadRow(const pg_result* result, int index, std::vector<Value>& row) const;

 private:
  Session& session_;
  std::string sql_;       // as the layer gave it, with "?"
  std::string numbered_;  // with "$1", "$2", ...
  std::string name_;
  Parameters parameters_;
  std::vector<ColumnType> types_;
  std::vector<ColumnInfo> columns_;
  bool has_cursor_ = false;
  bool reads_only_ = false;
  bool reusable_ = false;
  bool fits_batch_ = false;
  bool long_rows_ = false;  // a column of unbounded length
  int batch_rows_ = 0;
  // PostgreSQL refuses it inside a transaction block (CREATE DATABASE, VACUUM, ...).
  bool outside_blocks_ = false;
};

class Cursor final : public db::Cursor {
 public:
  // `name` empty: `first_rows` are all the rows, read directly, and the server keeps nothing.
  // `asked`: the rows asked for in `first_rows`.
  Cursor(Statement& statement, Transaction& transaction, std::string name, bool holds, Result first_rows, int asked);
  // Closes quietly.
  ~Cursor() override;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  bool Fetch(std::vector<Value>& row) override;
  void Close() override;

  // Rows asked for per round trip, at most; a statement of long rows asks for kLongRows in its first.
  static constexpr int kBatchRows = 200;
  static constexpr int kLongRows = 1;
  static std::string FetchSql(const std::string& name, int rows);

 private:
  bool Direct() const { return name_.empty(); }
  // True while the server still has the cursor: one WITH HOLD lasts until closed, one in a block until the block
  // ends, and a failed one is left to the end of its transaction.
  bool OnServer() const;

  Statement& statement_;
  Transaction& transaction_;
  std::string name_;
  bool holds_;
  Result rows_;  // the batch being read; null once closed
  int asked_;    // the rows asked for in that batch: fewer came when it was the last
  int next_ = 0;
  bool failed_ = false;
};

}  // namespace db::postgresql
