/*
 * Prepares one SQL text, takes parameter values into its input message, runs it and decodes rows
 * from its output message. After the constructor, values are bound and control goes either to
 * OpenCursor and Fetch or to Execute. Both buffers belong to the statement and are reused by its
 * runs: a cursor fetches into the same output buffer that Execute fills, and ReadRow decodes it. A
 * cursor keeps a reference to its statement, so the statement must outlive it.
 */
#include "platform/db/firebird/statement.h"

#include <firebird/Interface.h>

#include <utility>

#include "platform/db/firebird/attachment.h"
#include "platform/db/firebird/status.h"
#include "platform/db/firebird/transaction.h"
#include "platform/db/firebird/value_codec.h"

namespace db::firebird {
namespace {

// Keeps the message order, so item i describes parameter or column i. The two offsets locate its
// value and its null flag inside the message buffer.
std::vector<MessageItem> ReadItems(Firebird::IMessageMetadata* metadata, Firebird::ThrowStatusWrapper* status) {
  std::vector<MessageItem> items(metadata->getCount(status));
  for (unsigned i = 0; i < items.size(); ++i) {
    MessageItem& item = items[i];
    item.name = metadata->getAlias(status, i);
    item.relation = metadata->getRelation(status, i);
    item.field = metadata->getField(status, i);
    // The low bit of an SQL type code only flags nullability: 449 becomes 448, which is
    // SQL_VARYING. TypeOf compares against the even codes, so a bit left in would match none of
    // them.
    item.type = metadata->getType(status, i) & ~1u;
    item.sub_type = metadata->getSubType(status, i);
    item.length = metadata->getLength(status, i);
    item.scale = metadata->getScale(status, i);
    item.char_set = metadata->getCharSet(status, i);
    item.nullable = metadata->isNullable(status, i);
    item.offset = metadata->getOffset(status, i);
    item.null_offset = metadata->getNullOffset(status, i);
  }
  return items;
}

}  // namespace

Statement::Statement(Attachment& attachment, Firebird::ITransaction* transaction, std::string sql)
    : attachment_(attachment), sql_(std::move(sql)) {
  Firebird::ThrowStatusWrapper* status = attachment.Status();
  try {
    Guard([&] {
      handle_ = attachment.Handle()->prepare(status, transaction, 0, sql_.c_str(), SQL_DIALECT_V6,
                                             Firebird::IStatement::PREPARE_PREFETCH_METADATA);
      const unsigned type = handle_->getType(status);
      // A select that locks its rows has a type of its own: it opens a cursor but does not count
      // as read-only.
      reads_only_ = type == isc_info_sql_stmt_select;
      has_cursor_ = reads_only_ || type == isc_info_sql_stmt_select_for_upd;
      // Other statement types, such as DDL, stay marked as not reusable.
      reusable_ = has_cursor_ || type == isc_info_sql_stmt_insert || type == isc_info_sql_stmt_update ||
                  type == isc_info_sql_stmt_delete || type == isc_info_sql_stmt_exec_procedure;
      input_metadata_ = handle_->getInputMetadata(status);
      output_metadata_ = handle_->getOutputMetadata(status);
      inputs_ = ReadItems(input_metadata_, status);
      outputs_ = ReadItems(output_metadata_, status);
      input_buffer_.resize(input_metadata_->getMessageLength(status));
      output_buffer_.resize(output_metadata_->getMessageLength(status));
    });
  } catch (...) {
    // A constructor that throws gets no destructor call, so what was obtained so far is freed
    // here.
    Free();
    throw;
  }
  columns_.reserve(outputs_.size());
  for (const MessageItem& item : outputs_)
    columns_.push_back(Describe(item));
}

Statement::~Statement() {
  Free();
}

// Also works on a half-built statement, since each pointer is checked before use. A failure of the
// engine is swallowed, because the destructor must not throw.
void Statement::Free() {
  if (input_metadata_ != nullptr) input_metadata_->release();
  if (output_metadata_ != nullptr) output_metadata_->release();
  input_metadata_ = output_metadata_ = nullptr;
  if (handle_ == nullptr) return;
  try {
    handle_->free(attachment_.Status());  // releases the handle when it succeeds
  } catch (...) {
    handle_->release();  // the attachment is gone; only the client's side is left to free
  }
  handle_ = nullptr;
}

void Statement::Bind(size_t index, const Value& value, db::Transaction& transaction) {
  // An index past the last parameter throws std::out_of_range before anything is encoded. The
  // buffer is not cleared between runs.
  EncodeParameter(value, inputs_.at(index), input_buffer_.data(), attachment_, Transaction::HandleOf(transaction));
}

std::unique_ptr<db::Cursor> Statement::OpenCursor(db::Transaction& transaction) {
  Firebird::ITransaction* handle = Transaction::HandleOf(transaction);
  Firebird::IResultSet* cursor = Guard([&] {
    // Passing the prepared output metadata makes rows arrive in the layout that the offsets in
    // outputs_ describe.
    return handle_->openCursor(attachment_.Status(), handle, input_metadata_, input_buffer_.data(), output_metadata_,
                               0);
  });
  return std::make_unique<Cursor>(*this, cursor, handle);
}

// Calls `bind` before each run to refill the one input buffer, and adds up the affected records:
// three rows that insert one record each give 3. With zero rows nothing runs and the result is 0.
std::int64_t Statement::Execute(db::Transaction& transaction, size_t rows, const std::function<void(size_t)>& bind,
                                std::vector<Value>* returned) {
  Firebird::ITransaction* handle = Transaction::HandleOf(transaction);
  Firebird::ThrowStatusWrapper* status = attachment_.Status();
  const bool returns_row = !outputs_.empty();
  // Firebird undoes a failed statement by itself; the rows of a run go as one under a savepoint of their own.
  const bool guarded = rows > 1;
  const auto run = [&](const char* sql) {
    Guard([&] {
      attachment_.Handle()->execute(status, handle, 0, sql, SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
    });
  };
  if (guarded) run("savepoint qv_rows");
  std::int64_t affected = 0;
  try {
    for (size_t row = 0; row < rows; ++row) {
      // Inside the try block, so a DatabaseError raised while binding a later row also undoes the
      // earlier ones.
      bind(row);
      affected += Guard([&] {
        handle_->execute(status, handle, input_metadata_, input_buffer_.data(),
                         returns_row ? output_metadata_ : nullptr, returns_row ? output_buffer_.data() : nullptr);
        return static_cast<std::int64_t>(handle_->getAffectedRecords(status));
      });
    }
  } catch (const DatabaseError& error) {
    // A lost connection leaves no savepoint to return to, so the rollback is not attempted and the
    // first error goes on.
    if (guarded && error.Kind() != ErrorKind::kConnectionLost) {
      // When this fails too the rows that ran stay, and the transaction goes on as the engine left it.
      try {
        run("rollback to savepoint qv_rows");
        // Rolling back to a savepoint keeps the savepoint itself, so it is released as a separate
        // step. ONLY spares savepoints set after it.
        run("release savepoint qv_rows only");
      } catch (const DatabaseError&) {
      }
    }
    throw;
  }
  if (guarded) run("release savepoint qv_rows only");
  // Each run overwrites the output buffer, so after five rows only the fifth one's returned values
  // are read. The check on `rows` avoids decoding a message that this call did not fill.
  if (returns_row && returned != nullptr && rows > 0) ReadRow(*returned, handle);
  return affected;
}

// Must run before the next fetch or execution, which overwrites the output buffer.
void Statement::ReadRow(std::vector<Value>& row, Firebird::ITransaction* transaction) {
  row.clear();
  row.reserve(outputs_.size());
  for (const MessageItem& item : outputs_)
    row.push_back(DecodeColumn(item, output_buffer_.data(), attachment_, transaction));
}

Cursor::Cursor(Statement& statement, Firebird::IResultSet* handle, Firebird::ITransaction* transaction)
    : statement_(statement), handle_(handle), transaction_(transaction) {}

Cursor::~Cursor() {
  if (handle_ == nullptr) return;
  try {
    handle_->close(statement_.attachment_.Status());  // releases the handle when it succeeds
  } catch (...) {
    handle_->release();
  }
}

bool Cursor::Fetch(std::vector<Value>& row) {
  if (handle_ == nullptr) return false;
  const int result =
      Guard([&] { return handle_->fetchNext(statement_.attachment_.Status(), statement_.output_buffer_.data()); });
  // Any result but RESULT_OK, the end of the rows included, gives false and leaves `row` as it
  // was.
  if (result != Firebird::IStatus::RESULT_OK) return false;
  statement_.ReadRow(row, transaction_);
  return true;
}

void Cursor::Close() {
  if (handle_ == nullptr) return;
  // The member is cleared before the close, so neither a second Close nor the destructor touches
  // the handle again if the close fails.
  Firebird::IResultSet* handle = std::exchange(handle_, nullptr);
  try {
    Guard([&] { handle->close(statement_.attachment_.Status()); });
  } catch (...) {
    // A failed close does not release the handle, so that is done here before the error goes on to
    // the caller.
    handle->release();
    throw;
  }
}

}  // namespace db::firebird
