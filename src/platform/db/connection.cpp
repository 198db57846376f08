/*
 * Borrows a session from the definition's pool on first use and returns it on Close or when the
 * server is lost. Work that touches the server goes through Run, which decides whether a lost link
 * is retried. Registered queries are told to let go before a transaction ends or the session
 * leaves, since they hold resources of both.
 */
#include "platform/db/connection.h"

#include <algorithm>
#include <utility>

#include "platform/db/engine.h"
#include "platform/db/pool.h"
#include "platform/db/query.h"

namespace db {

Connection::Connection(std::string connection_def_name, ConnectionManager& manager)
    : manager_(manager), connection_def_name_(std::move(connection_def_name)) {}

Connection::~Connection() {
  Close();
  // Queries may outlive the connection; the null tells them it is gone.
  for (Query* query : queries_)
    query->connection_ = nullptr;
}

void Connection::SetConnectionDefName(std::string name) {
  Close();
  connection_def_name_ = std::move(name);
  // The new definition may name another engine.
  dialect_ = nullptr;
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

const Dialect& Connection::SqlDialect() {
  if (dialect_ != nullptr) return *dialect_;
  // Until the definition exists its engine is unknown; the default one's SQL stands in, and is not remembered.
  const std::string driver_id = DriverId();
  if (driver_id.empty()) return DialectOf(ConnectionDefinition().driver_id);
  dialect_ = &DialectOf(driver_id);
  return *dialect_;
}

Session& Connection::Attached() {
  if (session_) return *session_;
  std::shared_ptr<Pool> pool = manager_.FindPool(connection_def_name_);
  if (!pool) {
    throw DatabaseError(ErrorKind::kOther, "connection definition \"" + connection_def_name_ + "\" is not defined");
  }
  // When Acquire throws, neither member is set and the connection stays closed.
  session_ = pool->Acquire();
  pool_ = std::move(pool);
  return *session_;
}

void Connection::StartTransaction(LockWait wait, StatementFailure failure) {
  if (transaction_ != nullptr) throw DatabaseError(ErrorKind::kOther, "a transaction is already active");
  Run([&] { transaction_ = Attached().StartTransaction(wait, failure); });
}

void Connection::Commit() {
  if (transaction_ == nullptr) throw DatabaseError(ErrorKind::kOther, "there is no active transaction to commit");
  EndTransaction(true);
}

void Connection::Rollback() {
  if (transaction_ == nullptr) throw DatabaseError(ErrorKind::kOther, "there is no active transaction to roll back");
  EndTransaction(false);
}

// Never retried: a new attachment knows nothing of the old transaction.
void Connection::EndTransaction(bool commit) {
  Run(
      [&] {
        for (Query* query : queries_)
          query->FinishCursor(transaction_.get());
        if (commit) {
          transaction_->Commit();
        } else {
          transaction_->Rollback();
        }
        // Skipped when the commit throws, so InTransaction stays true and the caller can still
        // roll back.
        transaction_.reset();
      },
      false);
}

void Connection::Run(const std::function<void()>& work, bool retry) {
  try {
    work();
    return;
  } catch (const DatabaseError& error) {
    if (error.Kind() != ErrorKind::kConnectionLost) throw;
    // Read before Detach, which clears transaction_.
    const bool had_transaction = transaction_ != nullptr;
    Detach(true);
    if (!retry || had_transaction) throw;
  }
  try {
    work();
  } catch (const DatabaseError& error) {
    // A second loss drops the new session too, and there is no third attempt.
    if (error.Kind() == ErrorKind::kConnectionLost) Detach(true);
    throw;
  }
}

void Connection::Detach(bool broken) {
  if (!session_) return;
  // Marked first, so that the clean-up below does not wait on a dead server. Queries and the
  // transaction must then let go before another connection can receive the session.
  if (broken) session_->MarkBroken();
  for (Query* query : queries_)
    query->ReleaseResources();
  transaction_.reset();  // rolls back what was left open
  pool_->Release(std::move(session_));
  pool_.reset();
}

void Connection::Register(Query* query) {
  queries_.push_back(query);
}

void Connection::Unregister(Query* query) {
  std::erase(queries_, query);
}

}  // namespace db
