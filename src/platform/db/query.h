// A statement on a Connection: SQL lines with ":name" parameters and "!name" macros, typed fields known after
// Prepare, rows read through a cursor in batches, ExecSQL for statements without rows (INSERT ... RETURNING leaves
// the returned values in the fields). The fetch window (maximum rows, rows to skip) becomes the engine's
// OFFSET/FETCH clause, so skipped rows never travel. The prepared statement is kept while the text stays the same,
// and given back to the session for reuse when the query lets go of it.
//
// Array DML: with ArraySize rows of parameter values, Execute runs the statement once per row, prepared once, the
// rows as one statement inside the connection's transaction (or one transaction of its own for the whole run): the
// engine sends them together where it can, and a failing row leaves nothing of the run.
//
// Cached updates (DataSet) are written to the update table with statements built from the fields' origins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/sql_lines.h"
#include "platform/db/value.h"

namespace db {

class Connection;
class Dialect;
class Transaction;

class Param {
 public:
  Param(std::string name, size_t array_size) : name_(std::move(name)) { Resize(array_size); }
  const std::string& Name() const { return name_; }
  // Row 0 is the value of a statement run once. Values are converted to the parameter's declared type when the
  // statement runs.
  const Value& GetValue(size_t row = 0) const;
  void SetValue(Value value) { SetValue(0, std::move(value)); }
  void SetValue(size_t row, Value value);
  // Every row becomes null.
  void Clear();

 private:
  friend class Query;
  void Resize(size_t array_size) { values_.resize(array_size == 0 ? 1 : array_size); }

  std::string name_;
  std::vector<Value> values_;  // one per row of the array, at least one
};

class Macro {
 public:
  Macro(std::string name, std::uint64_t& changes) : name_(std::move(name)), changes_(&changes) {}
  const std::string& Name() const { return name_; }
  // Raw SQL text put in place of the macro before the statement is prepared. Never build it from outside
  // input: it is not a parameter.
  const std::string& GetValue() const { return value_; }
  void SetValue(std::string raw) {
    value_ = std::move(raw);
    ++*changes_;
  }

 private:
  std::string name_;
  std::string value_;
  std::uint64_t* changes_;
};

enum class FetchMode {
  kOnDemand,  // Open reads one batch; navigation reads the next ones as needed
  kAll,       // Open reads every row
};

// What happens to unread rows when the transaction they are read in ends.
enum class AutoFetchAll {
  kAll,       // they are read first
  kTruncate,  // they are dropped
};

struct FetchOptions {
  std::int64_t max_rows = -1;    // -1: no maximum
  std::int64_t skip_rows = 0;    // rows left out before the first one returned
  std::int64_t batch_size = 50;  // rows read per round
  // A round also ends once its rows hold this many bytes (it reads one row at least), so that a batch of long texts
  // costs about as much memory as a batch of short ones.
  std::size_t batch_bytes = kBatchBytes;
  FetchMode mode = FetchMode::kOnDemand;
  AutoFetchAll auto_fetch_all = AutoFetchAll::kAll;
  // One pass from the first row to the last, for rows too many to keep: when Next reads the next batch, the rows
  // before the current one are dropped. The cursor cannot go back past what it holds, and changes to dropped rows
  // go with them.
  bool unidirectional = false;
};

class Query : public DataSet {
 public:
  explicit Query(Connection* connection = nullptr);
  ~Query() override;

  void SetConnection(Connection* connection);
  Connection* GetConnection() const { return connection_; }

  SqlLines& Sql() { return sql_; }
  const SqlLines& Sql() const { return sql_; }
  FetchOptions& Fetch() { return fetch_; }

  // The parameters and macros of the current text (after macros are put in, for parameters), names compared
  // without regard to case. A parameter keeps its value while its name stays in the text.
  size_t ParamCount();
  Param& Params(size_t index);
  Param* FindParam(std::string_view name);
  Param& ParamByName(std::string_view name);
  size_t MacroCount();
  Macro& Macros(size_t index);
  Macro* FindMacro(std::string_view name);
  Macro& MacroByName(std::string_view name);

  // The text as it goes to the engine: macros put in, parameters as "?", the fetch window appended.
  const std::string& ProcessedSql();

  // Prepares the statement (unless prepared for the same text) and defines the fields.
  void Prepare();
  void Unprepare();
  bool Prepared() const;

  void Open();
  void Open(std::string_view sql);
  // Opens each of `queries` as Open does, in order, reading together (in one round trip where the engine can)
  // those that read in the same transaction. At any failure its error is raised and none of them is left open.
  static void OpenTogether(const std::vector<Query*>& queries);
  void Close() override;
  // Runs a statement that returns no cursor, with the parameter values of row 0, and answers the rows it
  // affected.
  std::int64_t ExecSQL();
  std::int64_t RowsAffected() const { return rows_affected_; }

  // The rows of parameter values: 1 by default, 0 when there is nothing to run.
  size_t ArraySize() const { return array_size_; }
  // Every parameter gets `size` rows; existing values of the rows kept stay.
  void SetArraySize(size_t size);
  // Runs the statement for the parameter rows [offset, offset + times), prepared once, and answers the affected
  // rows summed (RowsAffected too). A failing row ends the run with its error, and nothing of the run stays.
  std::int64_t Execute(size_t times, size_t offset = 0);

  // The table that cached updates are written to. Empty by default: the table of the key fields, or else of the
  // first field that comes from a table. A name set here reads as SQL reads it (unquoted names in upper case).
  const std::string& UpdateTableName() const { return update_table_name_; }
  void SetUpdateTableName(std::string name) { update_table_name_ = std::move(name); }

 protected:
  bool FetchMore() override;
  bool Unidirectional() const override { return fetch_.unidirectional; }
  Connection* UpdateConnection() override { return connection_; }
  void WriteRow(UpdateRequest request) override;

 private:
  friend class Connection;
  struct Runtime;

  void Analyze();
  void PrepareIn(Transaction& transaction);
  void Bind(Transaction& transaction, size_t row);
  // The connection's transaction; without one, the session's read transaction for a statement that only reads,
  // or else a transaction of the statement's own.
  Transaction& BeginStatement(bool read_only = false);
  // Prepares the statement for the current text, in the session's read transaction when the connection has
  // none; nothing when it is prepared for that text already.
  void PrepareCurrent();
  // Ends the statement's own transaction, if it has one: commit (raising when that fails) or rollback.
  void EndStatement(bool commit);
  // Prepares the statement for Open and answers the transaction it reads in.
  Transaction& StartOpen();
  // Runs the prepared statement without keeping a cursor for the parameter rows [offset, offset + times); the row
  // the last one returns becomes the only row.
  bool RunPrepared(Transaction& transaction, size_t offset, size_t times);
  std::int64_t RunRows(size_t offset, size_t times);
  std::int64_t BatchRows() const;
  bool FetchBatch(std::int64_t rows);
  void CloseCursor();
  // Called by the connection before it commits or rolls back `transaction`.
  void FinishCursor(const Transaction* transaction);
  // Called by the connection before it gives its session back.
  void ReleaseResources();
  Connection& RequireConnection() const;

  Connection* connection_ = nullptr;
  SqlLines sql_;
  FetchOptions fetch_;
  std::vector<std::unique_ptr<Param>> params_;
  std::unordered_map<std::string, size_t> param_index_;  // upper-case name -> position in params_
  std::vector<size_t> positions_;                        // the parameter of each "?" in order
  std::vector<std::unique_ptr<Macro>> macros_;
  std::unordered_map<std::string, size_t> macro_index_;  // upper-case name -> position in macros_
  std::uint64_t macro_changes_ = 0;
  std::uint64_t analyzed_sql_version_ = UINT64_MAX;
  std::uint64_t analyzed_macro_changes_ = 0;
  std::string positional_sql_;
  std::string processed_sql_;
  bool processed_valid_ = false;
  std::int64_t processed_max_rows_ = 0;
  std::int64_t processed_skip_rows_ = 0;
  const Dialect* processed_dialect_ = nullptr;
  std::int64_t rows_affected_ = 0;
  size_t array_size_ = 1;
  std::string update_table_name_;
  std::unique_ptr<Query> writer_;  // runs the statements that write cached updates
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace db
