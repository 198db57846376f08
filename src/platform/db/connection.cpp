#include "platform/db/connection.h"

#include <algorithm>
#include <utility>

#include "platform/db/attachment.h"
#include "platform/db/pool.h"
#include "platform/db/query.h"

namespace db {
namespace {

// Ends a transaction; when the engine refuses (the attachment is gone), only the client's handle is released.
void EndOrRelease(Firebird::ITransaction* transaction, Firebird::ThrowStatusWrapper* status) {
  try {
    transaction->rollback(status);
  } catch (const Firebird::FbException&) {
    transaction->release();
  }
}

}  // namespace

Connection::Connection(std::string connection_def_name, ConnectionManager& manager)
    : manager_(manager), connection_def_name_(std::move(connection_def_name)) {}

Connection::~Connection() {
  Close();
  for (Query* query : queries_)
    query->connection_ = nullptr;
}

void Connection::SetConnectionDefName(std::string name) {
  Close();
  connection_def_name_ = std::move(name);
}

std::string Connection::DriverId() const {
  return manager_.DriverId(connection_def_name_);
}

void Connection::Open() {
  Run([&] { Attached(); });
}

void Connection::Close() {
  Detach(false);
}

Attachment& Connection::Attached() {
  if (attachment_) return *attachment_;
  std::shared_ptr<Pool> pool = manager_.FindPool(connection_def_name_);
  if (!pool) {
    throw DatabaseError(ErrorKind::kOther, "connection definition \"" + connection_def_name_ + "\" is not defined");
  }
  attachment_ = pool->Acquire();
  pool_ = std::move(pool);
  return *attachment_;
}

void Connection::StartTransaction() {
  if (transaction_ != nullptr) throw DatabaseError(ErrorKind::kOther, "a transaction is already active");
  Run([&] { transaction_ = Attached().StartTransaction(); });
}

void Connection::Commit() {
  if (transaction_ == nullptr) throw DatabaseError(ErrorKind::kOther, "there is no active transaction to commit");
  EndTransaction(true);
}

void Connection::Rollback() {
  if (transaction_ == nullptr) throw DatabaseError(ErrorKind::kOther, "there is no active transaction to roll back");
  EndTransaction(false);
}

void Connection::EndTransaction(bool commit) {
  Run(
      [&] {
        for (Query* query : queries_)
          query->FinishCursor(transaction_);
        fb::Guard([&] {
          if (commit) {
            transaction_->commit(attachment_->Status());
          } else {
            transaction_->rollback(attachment_->Status());
          }
        });
        transaction_ = nullptr;
      },
      false);
}

void Connection::Run(const std::function<void()>& work, bool retry) {
  try {
    work();
    return;
  } catch (const DatabaseError& error) {
    if (error.Kind() != ErrorKind::kConnectionLost) throw;
    const bool had_transaction = transaction_ != nullptr;
    Detach(true);
    if (!retry || had_transaction) throw;
  }
  try {
    work();
  } catch (const DatabaseError& error) {
    if (error.Kind() == ErrorKind::kConnectionLost) Detach(true);
    throw;
  }
}

void Connection::Detach(bool broken) {
  if (!attachment_) return;
  if (broken) attachment_->MarkBroken();
  for (Query* query : queries_)
    query->ReleaseResources();
  if (transaction_ != nullptr) {
    EndOrRelease(transaction_, attachment_->Status());
    transaction_ = nullptr;
  }
  pool_->Release(std::move(attachment_));
  pool_.reset();
}

void Connection::Register(Query* query) {
  queries_.push_back(query);
}

void Connection::Unregister(Query* query) {
  std::erase(queries_, query);
}

}  // namespace db
