#include "platform/db/postgresql/statement.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/db/postgresql/transaction.h"
#include "platform/db/postgresql/value_codec.h"
#include "platform/db/sql_scanner.h"
#include "platform/text/text.h"

namespace db::postgresql {
namespace {

Transaction& Of(db::Transaction& transaction) {
  return static_cast<Transaction&>(transaction);
}

bool IsAnyOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (const std::string_view candidate : words) {
    if (NamesEqual(word, candidate)) return true;
  }
  return false;
}

// PostgreSQL folds an unquoted name to lower case where Firebird folds it to upper case, and what the service shows
// (field names in messages, change-log entries, JSON members) is spelt from a column's name. A name without
// capitals reads as a folded one and is given in capitals, so both engines name a column alike; a quoted name with
// capitals keeps its spelling, as on Firebird.
std::string LayerName(std::string_view name) {
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') return std::string(name);
  }
  return text::ToUpper(name);
}

std::int64_t AffectedRows(const PGresult* result) {
  const std::string_view text = PQcmdTuples(const_cast<PGresult*>(result));
  std::int64_t rows = 0;
  std::from_chars(text.data(), text.data() + text.size(), rows);
  return rows;
}

}  // namespace

Statement::Statement(Session& session, std::string sql) : session_(session), sql_(std::move(sql)) {
  numbered_ = ToNumbered(sql_).text;
  name_ = session.NewName("qv_s");
  // The server infers the parameters' types from where they stand.
  const std::vector<Result> results = session.Exchange({Command{Command::Kind::kPrepare, name_, numbered_, nullptr},
                                                        Command{Command::Kind::kDescribe, name_, {}, nullptr}},
                                                       nullptr);
  const PGresult* description = results.back().get();

  const int parameter_count = PQnparams(description);
  for (int i = 0; i < parameter_count; ++i)
    parameters_.types.push_back(PQparamtype(description, i));
  parameters_.values.resize(parameters_.types.size());
  parameters_.binary.resize(parameters_.types.size());

  const int column_count = PQnfields(description);
  std::vector<unsigned> tables;
  for (int i = 0; i < column_count; ++i) {
    if (const Oid table = PQftable(description, i); table != InvalidOid) tables.push_back(table);
  }
  session.LoadOrigins(tables);
  for (int i = 0; i < column_count; ++i) {
    const ColumnType type{PQftype(description, i), PQfmod(description, i)};
    ColumnInfo column;
    column.name = LayerName(PQfname(description, i));
    column.type = TypeOf(type);
    column.size = SizeOf(type);
    column.scale = ScaleOf(type);
    if (const ColumnOrigin* origin = session.Origin(PQftable(description, i), PQftablecol(description, i))) {
      column.relation = origin->table;
      column.field = origin->column;
      column.nullable = !origin->not_null;
    }
    long_rows_ = long_rows_ || column.type == FieldType::kMemo || column.type == FieldType::kBlob ||
                 (column.type == FieldType::kString && column.size == 0);
    types_.push_back(type);
    columns_.push_back(std::move(column));
  }
  batch_rows_ = long_rows_ ? Cursor::kLongRows : Cursor::kBatchRows;

  const std::string_view word = FirstWord(sql_);
  const bool writes = ContainsWord(sql_, {"insert", "update", "delete", "merge"});
  // A query whose WITH changes rows cannot be a cursor: it runs once, its rows returned like RETURNING's.
  has_cursor_ =
      !columns_.empty() && (IsAnyOf(word, {"select", "values", "table"}) || (NamesEqual(word, "with") && !writes));
  // FOR UPDATE and FOR SHARE lock rows: such a query needs a transaction of its own.
  reads_only_ = has_cursor_ && !writes && !ContainsWord(sql_, {"share"});
  reusable_ = IsAnyOf(word, {"select", "values", "table", "with", "insert", "update", "delete", "merge", "call"});
  outside_blocks_ = NamesEqual(word, "vacuum") ||
                    (IsAnyOf(word, {"create", "drop"}) && ContainsWord(sql_, {"database", "tablespace"}));
}

Statement::~Statement() {
  if (session_.Broken() || session_.Closing()) return;
  try {
    session_.Exchange({Command::Sql("deallocate " + name_)}, nullptr);
  } catch (const DatabaseError&) {
    // Left to the end of the session.
  }
}

void Statement::Bind(size_t index, const Value& value, db::Transaction&) {
  EncodedParameter encoded = EncodeParameter(value, parameters_.types.at(index));
  parameters_.values[index] = std::move(encoded.value);
  parameters_.binary[index] = encoded.binary ? 1 : 0;
}

StatementFailure Statement::ReadFailure(const Transaction& transaction) const {
  return reads_only_ ? StatementFailure::kAborts : transaction.Failure();
}

std::int64_t Statement::Execute(db::Transaction& transaction, size_t rows, const std::function<void(size_t)>& bind,
                                std::vector<Value>* returned) {
  // Such a statement runs on its own while its transaction has done nothing yet; in a begun block the server's
  // refusal is the answer.
  Transaction* owner = outside_blocks_ && !Of(transaction).Begun() ? nullptr : &Of(transaction);
  // Every row's values are kept until the round trip that sends them all.
  std::vector<Parameters> values;
  values.reserve(rows);
  for (size_t row = 0; row < rows; ++row) {
    bind(row);
    values.push_back(parameters_);
  }
  std::vector<Command> commands;
  commands.reserve(rows);
  for (const Parameters& row : values)
    commands.push_back(Command{Command::Kind::kExecute, name_, {}, &row});
  const std::vector<Result> results =
      session_.Exchange(std::move(commands), owner, owner != nullptr ? owner->Failure() : StatementFailure::kUndone);
  std::int64_t affected = 0;
  for (const Result& result : results)
    affected += AffectedRows(result.get());
  if (returned != nullptr && !columns_.empty() && !results.empty()) {
    const PGresult* last = results.back().get();
    if (PQntuples(last) > 0) {
      ReadRow(last, 0, *returned);
    } else {
      returned->assign(columns_.size(), Value::Null());
    }
  }
  return affected;
}

Command Statement::DirectRead() const {
  return Command{Command::Kind::kExecute, name_, {}, &parameters_};
}

std::unique_ptr<db::Cursor> Statement::DirectCursor(Transaction& transaction, Result rows) {
  fits_batch_ = PQntuples(rows.get()) < Cursor::kBatchRows;
  const int read = PQntuples(rows.get());
  return std::make_unique<Cursor>(*this, transaction, std::string(), transaction.Autocommit(), std::move(rows), read);
}

void Statement::Measure(const pg_result* rows) {
  fits_batch_ = !long_rows_ && PQntuples(rows) < Cursor::kBatchRows;
  // The empty batch that ends a cursor says nothing of the length of its rows.
  if (!long_rows_ || PQntuples(rows) == 0) return;
  std::size_t longest = 1;
  for (int row = 0; row < PQntuples(rows); ++row) {
    std::size_t bytes = 0;
    for (int column = 0; column < PQnfields(rows); ++column)
      bytes += static_cast<std::size_t>(PQgetlength(rows, row, column));
    longest = std::max(longest, bytes);
  }
  batch_rows_ = static_cast<int>(std::clamp<std::size_t>(kBatchBytes / longest, 1, Cursor::kBatchRows));
}

std::unique_ptr<db::Cursor> Statement::OpenCursor(db::Transaction& transaction) {
  Transaction& owner = Of(transaction);
  if (fits_batch_) {
    std::vector<Result> results = session_.Exchange({DirectRead()}, &owner, ReadFailure(owner));
    return DirectCursor(owner, std::move(results.front()));
  }
  const bool holds = owner.Autocommit();
  std::string name = session_.NewName("qv_c");
  const int asked = batch_rows_;
  std::vector<Result> results = session_.Exchange(
      {Command::Sql("declare " + name + " no scroll cursor " + (holds ? "with hold " : "") + "for " + numbered_,
                    &parameters_),
       Command::Sql(Cursor::FetchSql(name, asked))},
      &owner, ReadFailure(owner));
  Measure(results.back().get());
  return std::make_unique<Cursor>(*this, owner, std::move(name), holds, std::move(results.back()), asked);
}

void Statement::ReadRow(const pg_result* result, int index, std::vector<Value>& row) const {
  row.clear();
  row.reserve(types_.size());
  for (size_t i = 0; i < types_.size(); ++i) {
    const int column = static_cast<int>(i);
    if (PQgetisnull(result, index, column) != 0) {
      row.emplace_back();
      continue;
    }
    const std::string_view text(PQgetvalue(result, index, column),
                                static_cast<size_t>(PQgetlength(result, index, column)));
    row.push_back(DecodeColumn(text, types_[i]));
  }
}

std::string Cursor::FetchSql(const std::string& name, int rows) {
  return "fetch forward " + std::to_string(rows) + " from " + name;
}

Cursor::Cursor(Statement& statement, Transaction& transaction, std::string name, bool holds, Result first_rows,
               int asked)
    : statement_(statement),
      transaction_(transaction),
      name_(std::move(name)),
      holds_(holds),
      rows_(std::move(first_rows)),
      asked_(asked) {}

Cursor::~Cursor() {
  try {
    Close();
  } catch (const DatabaseError&) {
  }
}

bool Cursor::OnServer() const {
  return !failed_ && !statement_.Owner().Broken() && (holds_ || transaction_.Begun());
}

bool Cursor::Fetch(std::vector<Value>& row) {
  while (rows_ != nullptr) {
    if (next_ < PQntuples(rows_.get())) {
      statement_.ReadRow(rows_.get(), next_++, row);
      return true;
    }
    // A direct read has no more; a short batch was the last one.
    if (Direct() || next_ < asked_) return false;
    if (!OnServer()) throw DatabaseError(ErrorKind::kOther, "the cursor's transaction has ended");
    try {
      asked_ = statement_.BatchRows();
      std::vector<Result> results = statement_.Owner().Exchange({Command::Sql(FetchSql(name_, asked_))}, &transaction_,
                                                                statement_.ReadFailure(transaction_));
      rows_ = std::move(results.front());
      statement_.Measure(rows_.get());
    } catch (const DatabaseError&) {
      failed_ = true;
      throw;
    }
    next_ = 0;
  }
  return false;
}

void Cursor::Close() {
  if (rows_ == nullptr) return;
  rows_.reset();
  if (!Direct() && OnServer()) statement_.Owner().CloseLater(name_, !holds_);
}

}  // namespace db::postgresql
