/*
 * Prepares one SQL text on a Firebird attachment and keeps what running it needs: the kind of
 * statement, a description of each input and output item, and message buffers of the length
 * Firebird reports. The constructor gathers all of this, and Free gives the handle and metadata
 * back, both from the destructor and when preparing fails halfway.
 */
#include "platform/db/statement.h"

#include <utility>

#include "platform/db/attachment.h"

namespace db {
namespace {

std::vector<MessageItem> ReadItems(Firebird::IMessageMetadata* metadata, Firebird::ThrowStatusWrapper* status) {
  std::vector<MessageItem> items(metadata->getCount(status));
  for (unsigned i = 0; i < items.size(); ++i) {
    MessageItem& item = items[i];
    item.name = metadata->getAlias(status, i);
    item.relation = metadata->getRelation(status, i);
    item.field = metadata->getField(status, i);
    // The low bit of a Firebird type code only flags a nullable item, so 497 becomes 496;
    // nullability is read separately below.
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
    fb::Guard([&] {
      // Length 0 makes Firebird read the text up to its terminating null.
      handle_ = attachment.Handle()->prepare(status, transaction, 0, sql_.c_str(), SQL_DIALECT_V6,
                                             Firebird::IStatement::PREPARE_PREFETCH_METADATA);
      const unsigned type = handle_->getType(status);
      reads_only_ = type == isc_info_sql_stmt_select;
      // A select for update has a cursor too, but does not count as only reading.
      has_cursor_ = reads_only_ || type == isc_info_sql_stmt_select_for_upd;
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
    // The destructor does not run when the constructor throws, so whatever was acquired by then is
    // released here.
    Free();
    throw;
  }
}

Statement::~Statement() {
  Free();
}

void Statement::Free() {
  if (input_metadata_ != nullptr) input_metadata_->release();
  if (output_metadata_ != nullptr) output_metadata_->release();
  // Nulled so that a further call releases nothing twice.
  input_metadata_ = output_metadata_ = nullptr;
  if (handle_ == nullptr) return;
  try {
    handle_->free(attachment_.Status());  // releases the handle when it succeeds
  } catch (const Firebird::FbException&) {
    handle_->release();  // the attachment is gone; only the client's side is left to free
  }
  handle_ = nullptr;
}

}  // namespace db
