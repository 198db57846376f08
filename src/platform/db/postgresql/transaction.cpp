/*
 * Ends a session's transaction block by commit, by rollback or on destruction. The session records
 * which transaction owns its block, and each path asks Begun() before sending a command, so one
 * that owns none ends without a round trip. Autocommit transactions skip both calls.
 */
#include "platform/db/postgresql/transaction.h"

#include <libpq-fe.h>

#include <cstring>

#include "platform/db/postgresql/session.h"

namespace db::postgresql {

Transaction::Transaction(Session& session, bool autocommit, LockWait wait, StatementFailure failure)
    : session_(session), autocommit_(autocommit), wait_(wait), failure_(failure) {}

Transaction::~Transaction() {
  if (!Begun() || session_.Broken()) return;
  try {
    session_.RoundTrip({Command::Sql("rollback")});
  } catch (const DatabaseError&) {
  }
  session_.BlockEnded();
}

bool Transaction::Begun() const {
  return !session_.Broken() && session_.BlockOwner() == this;
}

void Transaction::RequireOpen() const {
  if (ended_) throw DatabaseError(ErrorKind::kOther, "the transaction has already ended");
}

void Transaction::Commit() {
  if (autocommit_) return;
  RequireOpen();
  if (!Begun()) {
    ended_ = true;
    return;
  }
  const std::vector<Result> results = session_.RoundTrip({Command::Sql("commit")});
  // The block is given up before the status is examined: should the throw below happen, Begun() is
  // already false and ended_ still false, so a following Rollback passes RequireOpen and sends
  // nothing.
  session_.BlockEnded();
  // The server answers COMMIT of an aborted block with the tag ROLLBACK and no error, so only the
  // tag tells.
  if (std::strcmp(PQcmdStatus(results.front().get()), "ROLLBACK") == 0) {
    throw DatabaseError(ErrorKind::kOther,
                        "the transaction was rolled back instead of committed: a command of it had failed", {},
                        "25P02");
  }
  ended_ = true;
}

void Transaction::Rollback() {
  if (autocommit_) return;
  RequireOpen();
  if (Begun()) {
    session_.RoundTrip({Command::Sql("rollback")});
    session_.BlockEnded();
  }
  ended_ = true;
}

}  // namespace db::postgresql
