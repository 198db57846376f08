// Internal: a prepared Firebird statement with the layout of its input and output messages, and the cursor of
// an opened one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/engine.h"
#include "platform/db/firebird/type_mapping.h"

namespace Firebird {
class IMessageMetadata;
class IResultSet;
class IStatement;
class ITransaction;
}  // namespace Firebird

namespace db::firebird {

class Attachment;

class Statement final : public db::Statement {
 public:
  Statement(Attachment& attachment, Firebird::ITransaction* transaction, std::string sql);
  ~Statement() override;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& Sql() const override { return sql_; }
  bool HasCursor() const override { return has_cursor_; }
  bool ReadsOnly() const override { return reads_only_; }
  bool Reusable() const override { return reusable_; }
  size_t ParameterCount() const override { return inputs_.size(); }
  const std::vector<ColumnInfo>& Columns() const override { return columns_; }

  void Bind(size_t index, const Value& value, db::Transaction& transaction) override;
  std::unique_ptr<db::Cursor> OpenCursor(db::Transaction& transaction) override;
  std::int64_t Execute(db::Transaction& transaction, std::vector<Value>* returned) override;

 private:
  friend class Cursor;

  void Free();
  // The input message for a run in `transaction`: the text of each UTF-8 text blob parameter goes to the engine as
  // a string in the message, so the engine makes the blob as it stores the row, which spares the client three calls
  // per blob; a text too long for that, or not well-formed, is written as a blob of its own first, as any binary
  // one is.
  struct Input {
    Firebird::IMessageMetadata* metadata;
    unsigned char* buffer;
  };
  Input InputFor(Firebird::ITransaction* transaction);
  // The output message just filled, one value per column (blobs are read in `transaction`).
  void ReadRow(std::vector<Value>& row, Firebird::ITransaction* transaction);

  Attachment& attachment_;
  std::string sql_;
  Firebird::IStatement* handle_ = nullptr;
  Firebird::IMessageMetadata* input_metadata_ = nullptr;
  Firebird::IMessageMetadata* output_metadata_ = nullptr;
  std::vector<MessageItem> inputs_;
  std::vector<MessageItem> outputs_;
  std::vector<ColumnInfo> columns_;
  std::vector<unsigned char> input_buffer_;
  // The input message with every text blob parameter declared as a string; null when the statement has none.
  Firebird::IMessageMetadata* inline_metadata_ = nullptr;
  std::vector<MessageItem> inline_inputs_;
  std::vector<unsigned char> inline_buffer_;
  // The value bound to each blob parameter, kept until the run (null: the parameter is null).
  std::vector<std::optional<std::string>> blob_values_;
  std::vector<unsigned char> output_buffer_;
  bool has_cursor_ = false;
  bool reads_only_ = false;
  bool reusable_ = false;
};

// The owner of one result set handle, read into its statement's output message.
class Cursor final : public db::Cursor {
 public:
  Cursor(Statement& statement, Firebird::IResultSet* handle, Firebird::ITransaction* transaction);
  // Closes a cursor still open; when the engine refuses, only the client's handle is released.
  ~Cursor() override;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  bool Fetch(std::vector<Value>& row) override;
  void Close() override;

 private:
  Statement& statement_;
  Firebird::IResultSet* handle_;  // null once closed
  Firebird::ITransaction* transaction_;
};

}  // namespace db::firebird
