#include "platform/db/query.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/db/connection.h"
#include "platform/db/engine.h"
#include "platform/db/sql_scanner.h"
#include "platform/text/text.h"

namespace db {

// Declared in the order of their lifetimes: a cursor goes before the transaction it reads in and before its
// statement, and all of them before the session is given back.
struct Query::Runtime {
  Session* session = nullptr;  // what the statement and the transactions below belong to
  std::unique_ptr<Statement> statement;
  std::unique_ptr<Transaction> own_transaction;  // when the statement commits on its own
  std::unique_ptr<Cursor> cursor;
  Transaction* cursor_transaction = nullptr;
};

namespace {

using NameIndex = std::unordered_map<std::string, size_t>;

// Parameters and macros are found by name without regard to case through an index of their upper-case names, so
// that a statement with many of them is analysed in time proportional to its text.
std::string NameKey(std::string_view name) {
  return text::ToUpper(name);
}

template <typename Item>
Item* FindByName(const std::vector<std::unique_ptr<Item>>& items, const NameIndex& index, std::string_view name) {
  const auto found = index.find(NameKey(name));
  return found == index.end() ? nullptr : items[found->second].get();
}

// One item per distinct name of `names`, in the order of first appearance: the item of that name in `items` (so a
// value set before the text changed stays), else a new one. Returns the item of each name in order.
template <typename Item, typename Make>
std::vector<size_t> Rebuild(std::vector<std::unique_ptr<Item>>& items, NameIndex& index,
                            const std::vector<std::string>& names, Make make) {
  std::vector<std::unique_ptr<Item>> kept;
  NameIndex kept_index;
  std::vector<size_t> positions;
  positions.reserve(names.size());
  for (const std::string& name : names) {
    const auto [entry, added] = kept_index.try_emplace(NameKey(name), kept.size());
    if (added) {
      const auto old = index.find(entry->first);
      kept.push_back(old != index.end() ? std::move(items[old->second]) : make(name));
    }
    positions.push_back(entry->second);
  }
  items = std::move(kept);
  index = std::move(kept_index);
  return positions;
}

}  // namespace

Query::Query(Connection* connection) : runtime_(std::make_unique<Runtime>()) {
  SetConnection(connection);
}

Query::~Query() {
  ReleaseResources();
  if (connection_ != nullptr) connection_->Unregister(this);
}

void Query::SetConnection(Connection* connection) {
  if (connection == connection_) return;
  if (connection_ != nullptr) {
    ReleaseResources();
    connection_->Unregister(this);
  }
  connection_ = connection;
  if (connection_ != nullptr) connection_->Register(this);
  if (writer_) writer_->SetConnection(connection);
}

Connection& Query::RequireConnection() const {
  if (connection_ == nullptr) throw DatabaseError(ErrorKind::kOther, "the query has no connection");
  return *connection_;
}

void Query::Analyze() {
  if (analyzed_sql_version_ == sql_.Version() && analyzed_macro_changes_ == macro_changes_) return;
  const std::string text = sql_.Text();
  const std::shared_ptr<const SqlAnalysis> analysis = AnalyzeSql(text);
  if (analyzed_sql_version_ != sql_.Version()) {
    std::vector<std::string> names;
    names.reserve(analysis->macros.size());
    for (const SqlReference& reference : analysis->macros)
      names.push_back(reference.name);
    Rebuild(macros_, macro_index_, names,
            [&](const std::string& name) { return std::make_unique<Macro>(name, macro_changes_); });
  }
  // The parameters are those of the text with its macros put in: a macro may bring parameters of its own.
  const std::shared_ptr<const SqlAnalysis> expanded =
      analysis->macros.empty() ? analysis : AnalyzeSql(ExpandMacros(text, [&](std::string_view name) {
        const Macro* macro = FindByName(macros_, macro_index_, name);
        return macro != nullptr ? std::string_view(macro->GetValue()) : std::string_view();
      }));
  positions_ = Rebuild(params_, param_index_, expanded->positional.names,
                       [&](const std::string& name) { return std::make_unique<Param>(name, array_size_); });
  positional_sql_ = expanded->positional.text;
  processed_valid_ = false;
  analyzed_sql_version_ = sql_.Version();
  analyzed_macro_changes_ = macro_changes_;
}

size_t Query::ParamCount() {
  Analyze();
  return params_.size();
}

Param& Query::Params(size_t index) {
  Analyze();
  return *params_.at(index);
}

Param* Query::FindParam(std::string_view name) {
  Analyze();
  return FindByName(params_, param_index_, name);
}

Param& Query::ParamByName(std::string_view name) {
  if (Param* param = FindParam(name)) return *param;
  throw DatabaseError(ErrorKind::kOther, "parameter \"" + std::string(name) + "\" not found");
}

size_t Query::MacroCount() {
  Analyze();
  return macros_.size();
}

Macro& Query::Macros(size_t index) {
  Analyze();
  return *macros_.at(index);
}

Macro* Query::FindMacro(std::string_view name) {
  Analyze();
  return FindByName(macros_, macro_index_, name);
}

Macro& Query::MacroByName(std::string_view name) {
  if (Macro* macro = FindMacro(name)) return *macro;
  throw DatabaseError(ErrorKind::kOther, "macro \"" + std::string(name) + "\" not found");
}

const std::string& Query::ProcessedSql() {
  Analyze();
  const bool window = fetch_.max_rows > 0 || fetch_.skip_rows > 0;
  // Only a window needs the engine's SQL; without one the text is the same for every engine.
  const Dialect* dialect = nullptr;
  if (window) {
    dialect = connection_ != nullptr ? &connection_->SqlDialect() : &DialectOf(ConnectionDefinition().driver_id);
  }
  if (processed_valid_ && processed_max_rows_ == fetch_.max_rows && processed_skip_rows_ == fetch_.skip_rows &&
      processed_dialect_ == dialect) {
    return processed_sql_;
  }
  processed_sql_ = positional_sql_;
  if (window && StartsWithSelect(processed_sql_)) {
    // The clause goes on lines of its own, after a trailing comment or semicolon has been dealt with.
    const size_t end = processed_sql_.find_last_not_of(" \t\r\n;");
    processed_sql_.erase(end == std::string::npos ? 0 : end + 1);
    processed_sql_ += dialect->FetchWindow(fetch_.skip_rows, fetch_.max_rows);
  }
  processed_valid_ = true;
  processed_max_rows_ = fetch_.max_rows;
  processed_skip_rows_ = fetch_.skip_rows;
  processed_dialect_ = dialect;
  return processed_sql_;
}

bool Query::Prepared() const {
  return runtime_->statement != nullptr;
}

void Query::Prepare() {
  RequireConnection().Run([&] { PrepareCurrent(); });
}

void Query::PrepareCurrent() {
  if (runtime_->statement && runtime_->statement->Sql() == ProcessedSql()) return;
  // Preparing only reads the catalogue.
  Transaction& transaction = BeginStatement(true);
  try {
    PrepareIn(transaction);
  } catch (...) {
    EndStatement(false);
    throw;
  }
  EndStatement(true);
}

void Query::Unprepare() {
  Close();
  ReleaseResources();
}

Transaction& Query::BeginStatement(bool read_only) {
  Session& session = connection_->Attached();
  runtime_->session = &session;
  if (Transaction* transaction = connection_->ActiveTransaction()) return *transaction;
  if (read_only) return session.ReadTransaction();
  // The statement's own transaction ends with it, rolled back at any failure.
  runtime_->own_transaction = session.StartTransaction(LockWait::kDefinition, StatementFailure::kAborts);
  return *runtime_->own_transaction;
}

void Query::EndStatement(bool commit) {
  // Let go of here, a transaction that was not committed rolls back.
  const std::unique_ptr<Transaction> transaction = std::move(runtime_->own_transaction);
  if (transaction && commit) transaction->Commit();
}

void Query::PrepareIn(Transaction& transaction) {
  const std::string& sql = ProcessedSql();
  Session& session = *runtime_->session;
  if (runtime_->statement && runtime_->statement->Sql() == sql) return;
  if (runtime_->statement) session.Keep(std::move(runtime_->statement));
  std::unique_ptr<Statement> statement = session.Prepare(sql, transaction);

  std::vector<FieldDef> defs;
  for (const ColumnInfo& column : statement->Columns()) {
    FieldDef def;
    def.name = column.name;
    // Two columns of the same name are told apart as the second one's name with "_1", "_2", ...
    for (int suffix = 1;
         std::any_of(defs.begin(), defs.end(), [&](const FieldDef& d) { return NamesEqual(d.name, def.name); });
         ++suffix) {
      def.name = column.name + "_" + std::to_string(suffix);
    }
    def.type = column.type;
    def.size = column.size;
    def.scale = column.scale;
    def.origin = column.relation.empty() ? std::string() : column.field;
    def.origin_table = column.relation;
    def.auto_generated = !column.relation.empty() && !column.field.empty() &&
                         session.GeneratedColumns(column.relation, transaction).contains(column.field);
    def.required = !column.nullable && !def.auto_generated && !column.relation.empty();
    def.read_only = column.relation.empty();
    defs.push_back(std::move(def));
  }
  runtime_->statement = std::move(statement);
  DefineFields(std::move(defs));
}

void Query::Bind(Transaction& transaction, size_t row) {
  Statement& statement = *runtime_->statement;
  if (statement.ParameterCount() != positions_.size()) {
    throw DatabaseError(ErrorKind::kOther, "the statement has " + std::to_string(statement.ParameterCount()) +
                                               " parameters but its text names " + std::to_string(positions_.size()));
  }
  for (size_t i = 0; i < positions_.size(); ++i) {
    const Param& param = *params_[positions_[i]];
    try {
      statement.Bind(i, param.GetValue(row), transaction);
    } catch (const DatabaseError& error) {
      if (error.Kind() != ErrorKind::kConversion) throw;
      throw DatabaseError(ErrorKind::kConversion, "parameter " + param.Name() + ": " + error.what());
    }
  }
}

void Query::Open(std::string_view sql) {
  Close();
  sql_.SetText(sql);
  Open();
}

void Query::Open() {
  OpenTogether({this});
}

void Query::OpenTogether(const std::vector<Query*>& queries) {
  if (queries.empty()) return;
  Connection& connection = queries.front()->RequireConnection();
  if (std::any_of(queries.begin(), queries.end(),
                  [&](const Query* query) { return query->connection_ != &connection; })) {
    for (Query* query : queries)
      OpenTogether({query});
    return;
  }
  for (Query* query : queries)
    query->Close();
  connection.Run([&] {
    // The cursors that read in the connection's transaction, or else in the session's read transaction, open
    // together; a statement with a transaction of its own, or without a cursor, runs by itself.
    std::vector<Query*> together;
    std::vector<Statement*> statements;
    Transaction* shared = nullptr;
    try {
      for (Query* query : queries) {
        Transaction& transaction = query->StartOpen();
        Statement& statement = *query->runtime_->statement;
        if (!statement.HasCursor()) {
          // INSERT ... RETURNING and EXECUTE PROCEDURE yield their one row without a cursor.
          if (statement.Columns().empty()) {
            throw DatabaseError(ErrorKind::kOther, "the statement returns no rows; run it with ExecSQL");
          }
          query->RunPrepared(transaction, 0, 1);
          query->EndStatement(true);
        } else if (query->runtime_->own_transaction) {
          query->Bind(transaction, 0);
          query->runtime_->cursor = statement.OpenCursor(transaction);
          query->runtime_->cursor_transaction = &transaction;
        } else {
          query->Bind(transaction, 0);
          shared = &transaction;
          together.push_back(query);
          statements.push_back(&statement);
        }
      }
      if (shared != nullptr) {
        std::vector<std::unique_ptr<Cursor>> cursors = connection.Attached().OpenCursors(statements, *shared);
        for (size_t i = 0; i < together.size(); ++i) {
          together[i]->runtime_->cursor = std::move(cursors[i]);
          together[i]->runtime_->cursor_transaction = shared;
        }
      }
      for (Query* query : queries) {
        query->FetchBatch(query->BatchRows());
        query->Activate();
      }
    } catch (...) {
      for (Query* query : queries)
        query->Close();
      throw;
    }
  });
}

Transaction& Query::StartOpen() {
  // Outside the connection's transaction a plain SELECT runs in the session's read transaction.
  if (connection_->ActiveTransaction() == nullptr) PrepareCurrent();
  Transaction& transaction = BeginStatement(runtime_->statement != nullptr && runtime_->statement->ReadsOnly());
  PrepareIn(transaction);
  return transaction;
}

std::int64_t Query::BatchRows() const {
  return fetch_.mode == FetchMode::kAll ? -1 : std::max<std::int64_t>(fetch_.batch_size, 1);
}

bool Query::FetchBatch(std::int64_t rows) {
  if (runtime_->cursor == nullptr) return false;
  std::int64_t read = 0;
  std::size_t bytes = 0;
  std::vector<Value> row;
  while (rows < 0 || (read < rows && bytes < fetch_.batch_bytes)) {
    if (!runtime_->cursor->Fetch(row)) {
      CloseCursor();
      break;
    }
    for (const Value& value : row)
      bytes += value.Bytes();
    AppendRow(std::move(row));
    ++read;
  }
  return read > 0;
}

bool Query::FetchMore() {
  if (runtime_->cursor == nullptr) return false;
  bool fetched = false;
  try {
    connection_->Run([&] { fetched = FetchBatch(BatchRows()); }, false);
  } catch (...) {
    CloseCursor();
    throw;
  }
  return fetched;
}

void Query::CloseCursor() {
  if (!runtime_->cursor) return;
  runtime_->cursor.reset();  // closes quietly: the rows read so far are all that is wanted
  runtime_->cursor_transaction = nullptr;
  // A read that ran in its own transaction is over: nothing was changed, so how it ends only frees it.
  try {
    EndStatement(true);
  } catch (const DatabaseError&) {
  }
}

void Query::FinishCursor(const Transaction* transaction) {
  if (runtime_->cursor == nullptr || runtime_->cursor_transaction != transaction) return;
  if (fetch_.auto_fetch_all == AutoFetchAll::kAll) FetchBatch(-1);
  CloseCursor();
}

void Query::Close() {
  CloseCursor();
  EndStatement(false);
  DataSet::Close();
}

bool Query::RunPrepared(Transaction& transaction, size_t offset, size_t times) {
  Statement& statement = *runtime_->statement;
  const bool returns_row = !statement.HasCursor() && !statement.Columns().empty();
  const auto bind = [&](size_t row) { Bind(transaction, offset + row); };
  std::vector<Value> row;
  if (statement.HasCursor()) {
    // A SELECT run for its effect (a selectable procedure, say): opened and closed.
    for (size_t i = 0; i < times; ++i) {
      bind(i);
      statement.OpenCursor(transaction)->Close();
    }
    rows_affected_ = 0;
  } else {
    rows_affected_ = statement.Execute(transaction, times, bind, &row);
  }
  ClearRows();
  if (returns_row) AppendRow(std::move(row));
  return returns_row;
}

std::int64_t Query::ExecSQL() {
  return RunRows(0, 1);
}

std::int64_t Query::Execute(size_t times, size_t offset) {
  if (offset + times > array_size_) {
    throw DatabaseError(ErrorKind::kOther, "rows " + std::to_string(offset) + " to " + std::to_string(offset + times) +
                                               " are beyond the array size " + std::to_string(array_size_));
  }
  return RunRows(offset, times);
}

std::int64_t Query::RunRows(size_t offset, size_t times) {
  Connection& connection = RequireConnection();
  Close();
  rows_affected_ = 0;
  if (times == 0) return 0;
  bool returned_row = false;
  connection.Run([&] {
    Transaction& transaction = BeginStatement();
    try {
      PrepareIn(transaction);
      returned_row = RunPrepared(transaction, offset, times);
    } catch (...) {
      EndStatement(false);
      ClearRows();
      throw;
    }
    EndStatement(true);
  });
  if (returned_row && times == 1) {
    Activate();
  } else {
    ClearRows();
  }
  return rows_affected_;
}

void Query::SetArraySize(size_t size) {
  Analyze();
  array_size_ = size;
  for (const auto& param : params_)
    param->Resize(size);
}

const Value& Param::GetValue(size_t row) const {
  if (row >= values_.size()) {
    throw DatabaseError(ErrorKind::kOther, "parameter " + name_ + " has no row " + std::to_string(row));
  }
  return values_[row];
}

void Param::SetValue(size_t row, Value value) {
  if (row >= values_.size()) {
    throw DatabaseError(ErrorKind::kOther, "parameter " + name_ + " has no row " + std::to_string(row));
  }
  values_[row] = std::move(value);
}

void Param::Clear() {
  for (Value& value : values_)
    value = Value::Null();
}

void Query::ReleaseResources() {
  CloseCursor();
  EndStatement(false);
  // A broken session frees what it is given back.
  if (runtime_->statement) runtime_->session->Keep(std::move(runtime_->statement));
  runtime_->session = nullptr;
  // A lost connection lets go of its queries in the middle of an apply, which still walks the rows and ends with
  // the connection's error; the rows go when the dataset is closed or destroyed.
  if (!Applying()) DataSet::Close();
}

}  // namespace db
