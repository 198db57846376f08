// A statement on a Connection: SQL lines with ":name" parameters and "!name" macros, typed fields known after
// Prepare, rows read through a cursor in batches, ExecSQL for statements without rows (INSERT ... RETURNING leaves
// the returned values in the fields). The fetch window (maximum rows, rows to skip) becomes the engine's
// OFFSET/FETCH clause, so skipped rows never travel. The prepared statement is kept while the text stays the same,
// and given back to the attachment for reuse when the query lets go of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/sql_lines.h"
#include "platform/db/value.h"

namespace Firebird {
class ITransaction;
}

namespace db {

class Connection;

class Param {
 public:
  explicit Param(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  const Value& GetValue() const { return value_; }
  // The value is converted to the parameter's declared type when the statement runs.
  void SetValue(Value value) { value_ = std::move(value); }
  void Clear() { value_ = Value::Null(); }

 private:
  std::string name_;
  Value value_;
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
  FetchMode mode = FetchMode::kOnDemand;
  AutoFetchAll auto_fetch_all = AutoFetchAll::kAll;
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
  void Close() override;
  // Runs a statement that returns no cursor and answers the rows it affected.
  std::int64_t ExecSQL();
  std::int64_t RowsAffected() const { return rows_affected_; }

 protected:
  bool FetchMore() override;

 private:
  friend class Connection;
  struct Runtime;

  void Analyze();
  void PrepareIn(Firebird::ITransaction* transaction);
  void Bind(Firebird::ITransaction* transaction);
  Firebird::ITransaction* BeginStatement();
  // Ends the statement's own transaction, if it has one: commit (raising when that fails) or rollback.
  void EndStatement(bool commit);
  std::vector<Value> ReadRow(Firebird::ITransaction* transaction);
  // Runs the prepared, bound statement without keeping a cursor; a returned row becomes the only row.
  bool Execute(Firebird::ITransaction* transaction);
  std::int64_t BatchRows() const;
  bool FetchBatch(std::int64_t rows);
  void CloseCursor();
  // Called by the connection before it commits or rolls back `transaction`.
  void FinishCursor(Firebird::ITransaction* transaction);
  // Called by the connection before it gives its attachment back.
  void ReleaseResources();
  Connection& RequireConnection() const;

  Connection* connection_ = nullptr;
  SqlLines sql_;
  FetchOptions fetch_;
  std::vector<std::unique_ptr<Param>> params_;
  std::vector<size_t> positions_;  // the parameter of each "?" in order
  std::vector<std::unique_ptr<Macro>> macros_;
  std::uint64_t macro_changes_ = 0;
  std::uint64_t analyzed_sql_version_ = UINT64_MAX;
  std::uint64_t analyzed_macro_changes_ = 0;
  std::string positional_sql_;
  std::string processed_sql_;
  bool processed_valid_ = false;
  std::int64_t processed_max_rows_ = 0;
  std::int64_t processed_skip_rows_ = 0;
  std::int64_t rows_affected_ = 0;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace db
