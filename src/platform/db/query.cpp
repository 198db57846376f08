#include "platform/db/query.h"

#include <algorithm>
#include <utility>

#include "platform/db/attachment.h"
#include "platform/db/connection.h"
#include "platform/db/sql_scanner.h"
#include "platform/db/statement.h"
#include "platform/db/value_codec.h"

namespace db {

struct Query::Runtime {
  Attachment* attachment = nullptr;  // what the statement and the transactions below belong to
  std::unique_ptr<Statement> statement;
  Firebird::IResultSet* cursor = nullptr;
  Firebird::ITransaction* cursor_transaction = nullptr;
  Firebird::ITransaction* own_transaction = nullptr;  // when the statement commits on its own
};

namespace {

constexpr unsigned kUnicodeFss = 3;
constexpr unsigned kUtf8 = 4;
constexpr unsigned kOctets = 1;

FieldType TypeOf(const MessageItem& item) {
  switch (item.type) {
    case SQL_TEXT:
      return item.char_set == kOctets ? FieldType::kBytes : FieldType::kFixedChar;
    case SQL_VARYING:
      return item.char_set == kOctets ? FieldType::kVarBytes : FieldType::kString;
    case SQL_SHORT:
      return item.scale < 0 ? FieldType::kBCD : FieldType::kSmallint;
    case SQL_LONG:
      return item.scale < 0 ? FieldType::kBCD : FieldType::kInteger;
    case SQL_INT64:
      return item.scale < 0 ? FieldType::kBCD : FieldType::kLargeint;
    case SQL_FLOAT:
      return FieldType::kSingle;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return FieldType::kFloat;
    case SQL_BOOLEAN:
      return FieldType::kBoolean;
    case SQL_TYPE_DATE:
      return FieldType::kDate;
    case SQL_TYPE_TIME:
      return FieldType::kTime;
    case SQL_TIMESTAMP:
      return FieldType::kDateTime;
    case SQL_BLOB:
      return item.sub_type == isc_blob_text ? FieldType::kMemo : FieldType::kBlob;
    default:
      return FieldType::kUnknown;
  }
}

int SizeOf(const MessageItem& item) {
  if (item.type != SQL_TEXT && item.type != SQL_VARYING) return 0;
  const unsigned bytes_per_char = item.char_set == kUtf8 ? 4 : item.char_set == kUnicodeFss ? 3 : 1;
  return static_cast<int>(item.length / bytes_per_char);
}

// Ends a transaction that must not stay open; when the engine refuses, only the client's handle is released.
void RollbackOrRelease(Firebird::ITransaction* transaction, Firebird::ThrowStatusWrapper* status) {
  try {
    transaction->rollback(status);
  } catch (const Firebird::FbException&) {
    transaction->release();
  }
}

template <typename Item>
Item* FindByName(const std::vector<std::unique_ptr<Item>>& items, std::string_view name) {
  for (const auto& item : items) {
    if (NamesEqual(item->Name(), name)) return item.get();
  }
  return nullptr;
}

// Moves the item of that name out of `items`, or makes a new one.
template <typename Item, typename Make>
std::unique_ptr<Item> TakeOrMake(std::vector<std::unique_ptr<Item>>& items, std::string_view name, Make make) {
  for (auto& item : items) {
    if (item && NamesEqual(item->Name(), name)) return std::move(item);
  }
  return make();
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
  if (analyzed_sql_version_ != sql_.Version()) {
    std::vector<std::unique_ptr<Macro>> macros;
    for (const SqlReference& reference : FindReferences(text, "!&")) {
      if (FindByName(macros, reference.name) != nullptr) continue;
      macros.push_back(
          TakeOrMake(macros_, reference.name, [&] { return std::make_unique<Macro>(reference.name, macro_changes_); }));
    }
    macros_ = std::move(macros);
  }
  PositionalSql positional = ToPositional(ExpandMacros(text, [&](std::string_view name) -> std::string_view {
    const Macro* macro = FindByName(macros_, name);
    return macro != nullptr ? std::string_view(macro->GetValue()) : std::string_view();
  }));
  std::vector<std::unique_ptr<Param>> params;
  positions_.clear();
  for (const std::string& name : positional.names) {
    size_t index = 0;
    while (index < params.size() && !NamesEqual(params[index]->Name(), name))
      ++index;
    if (index == params.size()) {
      params.push_back(TakeOrMake(params_, name, [&] { return std::make_unique<Param>(name, array_size_); }));
    }
    positions_.push_back(index);
  }
  params_ = std::move(params);
  positional_sql_ = std::move(positional.text);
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
  return FindByName(params_, name);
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
  return FindByName(macros_, name);
}

Macro& Query::MacroByName(std::string_view name) {
  if (Macro* macro = FindMacro(name)) return *macro;
  throw DatabaseError(ErrorKind::kOther, "macro \"" + std::string(name) + "\" not found");
}

const std::string& Query::ProcessedSql() {
  Analyze();
  if (processed_valid_ && processed_max_rows_ == fetch_.max_rows && processed_skip_rows_ == fetch_.skip_rows) {
    return processed_sql_;
  }
  processed_sql_ = positional_sql_;
  const bool window = fetch_.max_rows > 0 || fetch_.skip_rows > 0;
  if (window && StartsWithSelect(processed_sql_)) {
    // The clause goes on a line of its own, after a trailing comment or semicolon has been dealt with.
    const size_t end = processed_sql_.find_last_not_of(" \t\r\n;");
    processed_sql_.erase(end == std::string::npos ? 0 : end + 1);
    if (fetch_.skip_rows > 0) processed_sql_ += "\noffset " + std::to_string(fetch_.skip_rows) + " rows";
    if (fetch_.max_rows > 0) {
      processed_sql_ +=
          (fetch_.skip_rows > 0 ? "\nfetch next " : "\nfetch first ") + std::to_string(fetch_.max_rows) + " rows only";
    }
  }
  processed_valid_ = true;
  processed_max_rows_ = fetch_.max_rows;
  processed_skip_rows_ = fetch_.skip_rows;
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
  Firebird::ITransaction* transaction = BeginStatement(true);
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

Firebird::ITransaction* Query::BeginStatement(bool read_only) {
  Attachment& attachment = connection_->Attached();
  runtime_->attachment = &attachment;
  if (Firebird::ITransaction* transaction = connection_->Transaction()) return transaction;
  if (read_only) return attachment.ReadTransaction();
  runtime_->own_transaction = attachment.StartTransaction();
  return runtime_->own_transaction;
}

void Query::EndStatement(bool commit) {
  Firebird::ITransaction* transaction = std::exchange(runtime_->own_transaction, nullptr);
  if (transaction == nullptr) return;
  Firebird::ThrowStatusWrapper* status = runtime_->attachment->Status();
  if (commit) {
    try {
      fb::Guard([&] { transaction->commit(status); });
      return;
    } catch (...) {
      RollbackOrRelease(transaction, status);
      throw;
    }
  }
  RollbackOrRelease(transaction, status);
}

void Query::PrepareIn(Firebird::ITransaction* transaction) {
  const std::string& sql = ProcessedSql();
  Attachment& attachment = *runtime_->attachment;
  if (runtime_->statement && runtime_->statement->Sql() == sql) return;
  if (runtime_->statement) attachment.KeepStatement(std::move(runtime_->statement));
  std::unique_ptr<Statement> statement = attachment.TakeStatement(sql);
  if (!statement) statement = std::make_unique<Statement>(attachment, transaction, sql);

  std::vector<FieldDef> defs;
  for (const MessageItem& item : statement->Outputs()) {
    FieldDef def;
    def.name = item.name;
    // Two columns of the same name are told apart as the second one's name with "_1", "_2", ...
    for (int suffix = 1;
         std::any_of(defs.begin(), defs.end(), [&](const FieldDef& d) { return NamesEqual(d.name, def.name); });
         ++suffix) {
      def.name = item.name + "_" + std::to_string(suffix);
    }
    def.type = TypeOf(item);
    def.size = SizeOf(item);
    def.scale = -item.scale;
    def.origin = item.relation.empty() ? std::string() : item.field;
    def.origin_table = item.relation;
    def.auto_generated = !item.relation.empty() && !item.field.empty() &&
                         attachment.GeneratedColumns(item.relation, transaction).contains(item.field);
    def.required = !item.nullable && !def.auto_generated && !item.relation.empty();
    def.read_only = item.relation.empty();
    defs.push_back(std::move(def));
  }
  runtime_->statement = std::move(statement);
  DefineFields(std::move(defs));
}

void Query::Bind(Firebird::ITransaction* transaction, size_t row) {
  Statement& statement = *runtime_->statement;
  if (statement.Inputs().size() != positions_.size()) {
    throw DatabaseError(ErrorKind::kOther, "the statement has " + std::to_string(statement.Inputs().size()) +
                                               " parameters but its text names " + std::to_string(positions_.size()));
  }
  for (size_t i = 0; i < positions_.size(); ++i) {
    const Param& param = *params_[positions_[i]];
    try {
      EncodeParameter(param.GetValue(row), statement.Inputs()[i], statement.InputBuffer(), *runtime_->attachment,
                      transaction);
    } catch (const DatabaseError& error) {
      if (error.Kind() != ErrorKind::kConversion) throw;
      throw DatabaseError(ErrorKind::kConversion, "parameter " + param.Name() + ": " + error.what());
    }
  }
}

std::vector<Value> Query::ReadRow(Firebird::ITransaction* transaction) {
  Statement& statement = *runtime_->statement;
  std::vector<Value> row;
  row.reserve(statement.Outputs().size());
  for (const MessageItem& item : statement.Outputs()) {
    row.push_back(DecodeColumn(item, statement.OutputBuffer(), *runtime_->attachment, transaction));
  }
  return row;
}

void Query::Open(std::string_view sql) {
  Close();
  sql_.SetText(sql);
  Open();
}

void Query::Open() {
  Connection& connection = RequireConnection();
  Close();
  connection.Run([&] {
    // Outside the connection's transaction a plain SELECT runs in the attachment's read transaction.
    if (connection.Transaction() == nullptr) PrepareCurrent();
    Firebird::ITransaction* transaction =
        BeginStatement(runtime_->statement != nullptr && runtime_->statement->ReadsOnly());
    bool executed = false;
    try {
      PrepareIn(transaction);
      Bind(transaction, 0);
      Statement& statement = *runtime_->statement;
      if (statement.HasCursor()) {
        Firebird::ThrowStatusWrapper* status = runtime_->attachment->Status();
        runtime_->cursor = fb::Guard([&] {
          return statement.Handle()->openCursor(status, transaction, statement.InputMetadata(), statement.InputBuffer(),
                                                statement.OutputMetadata(), 0);
        });
        runtime_->cursor_transaction = transaction;
        FetchBatch(BatchRows());
      } else {
        // INSERT ... RETURNING and EXECUTE PROCEDURE yield their one row without a cursor.
        if (statement.Outputs().empty()) {
          throw DatabaseError(ErrorKind::kOther, "the statement returns no rows; run it with ExecSQL");
        }
        RunPrepared(transaction);
        executed = true;
      }
    } catch (...) {
      CloseCursor();
      EndStatement(false);
      ClearRows();
      throw;
    }
    if (executed) EndStatement(true);
    Activate();
  });
}

std::int64_t Query::BatchRows() const {
  return fetch_.mode == FetchMode::kAll ? -1 : std::max<std::int64_t>(fetch_.batch_size, 1);
}

bool Query::FetchBatch(std::int64_t rows) {
  if (runtime_->cursor == nullptr) return false;
  Statement& statement = *runtime_->statement;
  Firebird::ThrowStatusWrapper* status = runtime_->attachment->Status();
  std::int64_t read = 0;
  while (rows < 0 || read < rows) {
    const int result = fb::Guard([&] { return runtime_->cursor->fetchNext(status, statement.OutputBuffer()); });
    if (result != Firebird::IStatus::RESULT_OK) {
      CloseCursor();
      break;
    }
    AppendRow(ReadRow(runtime_->cursor_transaction));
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
  Firebird::IResultSet* cursor = std::exchange(runtime_->cursor, nullptr);
  runtime_->cursor_transaction = nullptr;
  if (cursor == nullptr) return;
  try {
    cursor->close(runtime_->attachment->Status());
  } catch (const Firebird::FbException&) {
    cursor->release();
  }
  // A read that ran in its own transaction is over: nothing was changed, so how it ends only frees it.
  try {
    EndStatement(true);
  } catch (const DatabaseError&) {
  }
}

void Query::FinishCursor(Firebird::ITransaction* transaction) {
  if (runtime_->cursor == nullptr || runtime_->cursor_transaction != transaction) return;
  if (fetch_.auto_fetch_all == AutoFetchAll::kAll) FetchBatch(-1);
  CloseCursor();
}

void Query::Close() {
  CloseCursor();
  EndStatement(false);
  DataSet::Close();
}

bool Query::RunPrepared(Firebird::ITransaction* transaction) {
  Statement& statement = *runtime_->statement;
  Firebird::ThrowStatusWrapper* status = runtime_->attachment->Status();
  const bool returns_row = !statement.HasCursor() && !statement.Outputs().empty();
  fb::Guard([&] {
    if (statement.HasCursor()) {
      // A SELECT run for its effect (a selectable procedure, say): opened and closed.
      Firebird::IResultSet* cursor = statement.Handle()->openCursor(
          status, transaction, statement.InputMetadata(), statement.InputBuffer(), statement.OutputMetadata(), 0);
      cursor->close(status);
      rows_affected_ = 0;
      return;
    }
    statement.Handle()->execute(status, transaction, statement.InputMetadata(), statement.InputBuffer(),
                                returns_row ? statement.OutputMetadata() : nullptr,
                                returns_row ? statement.OutputBuffer() : nullptr);
    rows_affected_ = static_cast<std::int64_t>(statement.Handle()->getAffectedRecords(status));
  });
  ClearRows();
  if (returns_row) AppendRow(ReadRow(transaction));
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
  std::int64_t affected = 0;
  bool returned_row = false;
  connection.Run([&] {
    affected = 0;
    Firebird::ITransaction* transaction = BeginStatement();
    try {
      PrepareIn(transaction);
      for (size_t row = offset; row < offset + times; ++row) {
        Bind(transaction, row);
        returned_row = RunPrepared(transaction);
        affected += rows_affected_;
      }
    } catch (...) {
      EndStatement(false);
      ClearRows();
      throw;
    }
    EndStatement(true);
  });
  rows_affected_ = affected;
  if (returned_row && times == 1) {
    Activate();
  } else {
    ClearRows();
  }
  return affected;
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
  if (runtime_->statement) {
    if (runtime_->attachment->Broken()) {
      runtime_->statement.reset();
    } else {
      runtime_->attachment->KeepStatement(std::move(runtime_->statement));
    }
  }
  runtime_->attachment = nullptr;
  DataSet::Close();
}

}  // namespace db
