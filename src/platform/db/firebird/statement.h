// Internal: a prepared Firebird statement with the layout of its input and output messages, and the cursor of
// an opened one.
#pragma once

#include <cstdint>
#include <memory>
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
  std::int64_t Execute(db::Transaction& transaction, size_t rows, const std::function<void(size_t)>& bind,
                       std::vector<Value>* returned) override;

 private:
  friend class Cursor;

  void Free();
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
