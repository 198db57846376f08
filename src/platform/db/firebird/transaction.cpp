/*
 * Ends one transaction handle through Commit, Rollback or the destructor, which rolls back what is
 * still open. A null handle marks the end, and RequireOpen turns a second explicit ending into an
 * error.
 */
#include "platform/db/firebird/transaction.h"

#include <firebird/Interface.h>

#include "platform/db/firebird/status.h"

namespace db::firebird {

Transaction::Transaction(Firebird::ITransaction* handle, Firebird::ThrowStatusWrapper* status)
    : handle_(handle), status_(status) {}

Transaction::~Transaction() {
  if (handle_ == nullptr) return;
  try {
    handle_->rollback(status_);  // releases the handle when it succeeds
  } catch (...) {
    handle_->release();
  }
}

void Transaction::Commit() {
  RequireOpen();
  Guard([&] { handle_->commit(status_); });
  // Reached only after a successful commit; after a failed one the handle stays, so a rollback is
  // still possible.
  handle_ = nullptr;
}

void Transaction::Rollback() {
  RequireOpen();
  Guard([&] { handle_->rollback(status_); });
  handle_ = nullptr;
}

void Transaction::RequireOpen() const {
  if (handle_ == nullptr) throw DatabaseError(ErrorKind::kOther, "the transaction has already ended");
}

// The cast is unchecked, and the result is null once the transaction has ended.
Firebird::ITransaction* Transaction::HandleOf(db::Transaction& transaction) {
  return static_cast<Transaction&>(transaction).handle_;
}

}  // namespace db::firebird
