// Internal: a prepared statement with the layout of its input and output messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/firebird.h"

namespace db {

class Attachment;

// One item of a message: a parameter or an output column.
struct MessageItem {
  std::string name;      // alias of an output column; empty for parameters
  std::string relation;  // the table it comes from; empty for expressions
  std::string field;     // the column it comes from
  unsigned type = 0;     // SQL_* without the nullable bit
  int sub_type = 0;
  unsigned length = 0;  // bytes
  int scale = 0;
  unsigned char_set = 0;
  bool nullable = true;
  unsigned offset = 0;
  unsigned null_offset = 0;
};

class Statement {
 public:
  Statement(Attachment& attachment, Firebird::ITransaction* transaction, std::string sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& Sql() const { return sql_; }
  Firebird::IStatement* Handle() { return handle_; }
  // True for statements that yield rows through a cursor; the others are executed, RETURNING values included.
  bool HasCursor() const { return has_cursor_; }
  // A plain SELECT: it changes nothing, so it may run in a read-only transaction.
  bool ReadsOnly() const { return reads_only_; }
  // Worth keeping prepared on the attachment (not DDL, which must not pin the objects it changes).
  bool Reusable() const { return reusable_; }

  const std::vector<MessageItem>& Inputs() const { return inputs_; }
  const std::vector<MessageItem>& Outputs() const { return outputs_; }
  Firebird::IMessageMetadata* InputMetadata() { return input_metadata_; }
  Firebird::IMessageMetadata* OutputMetadata() { return output_metadata_; }
  unsigned char* InputBuffer() { return input_buffer_.data(); }
  unsigned char* OutputBuffer() { return output_buffer_.data(); }

 private:
  void Free();

  Attachment& attachment_;
  std::string sql_;
  Firebird::IStatement* handle_ = nullptr;
  Firebird::IMessageMetadata* input_metadata_ = nullptr;
  Firebird::IMessageMetadata* output_metadata_ = nullptr;
  std::vector<MessageItem> inputs_;
  std::vector<MessageItem> outputs_;
  std::vector<unsigned char> input_buffer_;
  std::vector<unsigned char> output_buffer_;
  bool has_cursor_ = false;
  bool reads_only_ = false;
  bool reusable_ = false;
};

}  // namespace db
