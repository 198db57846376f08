// Internal: a transaction of a PostgreSQL session. A transaction block begins with its first command, in the same
// round trip, so a transaction that runs nothing costs nothing. The session's read transaction is autocommit:
// each command commits on its own and the session is never left idle inside a transaction.
#pragma once

#include "platform/db/engine.h"

namespace db::postgresql {

class Session;

class Transaction final : public db::Transaction {
 public:
  // `wait` and `failure` apply to a block's statements; an autocommit transaction waits as the session does.
  Transaction(Session& session, bool autocommit, LockWait wait, StatementFailure failure);
  // Rolls back a block still open; a failure (the link is gone) is left to the session.
  ~Transaction() override;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Nothing to do for an autocommit transaction. A COMMIT that the server turns into a rollback (the block was
  // aborted) raises as a failed commit does; the block is over either way, so a later Rollback only ends this.
  void Commit() override;
  void Rollback() override;

  bool Autocommit() const { return autocommit_; }
  LockWait Wait() const { return wait_; }
  StatementFailure Failure() const { return failure_; }
  // True while the session's transaction block is this one's.
  bool Begun() const;

 private:
  void RequireOpen() const;

  Session& session_;
  const bool autocommit_;
  const LockWait wait_;
  const StatementFailure failure_;
  bool ended_ = false;
};

}  // namespace db::postgresql
