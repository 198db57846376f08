// A connection bound to a named definition of a ConnectionManager. It starts closed and opens on first use,
// taking an attachment from the definition's pool; Close gives the attachment back (rolling back a transaction
// left open). Statements run outside StartTransaction/Commit commit on their own. When the server went away, the
// next statement outside a transaction attaches again and runs once more; inside a transaction the error goes to
// the caller and the transaction is lost. One thread uses a connection at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/connection_manager.h"
#include "platform/db/engine.h"

namespace db {

class Dialect;
class Pool;
class Query;
class Session;
class Transaction;

class Connection {
 public:
  Connection(std::string connection_def_name, ConnectionManager& manager);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Changing the definition closes the connection first.
  void SetConnectionDefName(std::string name);
  const std::string& ConnectionDefName() const { return connection_def_name_; }
  // The definition's driver id ("FB"); empty while the definition is unknown.
  std::string DriverId() const;

  void Open();
  void Close();
  bool Connected() const { return session_ != nullptr; }

  void StartTransaction(LockWait wait = LockWait::kDefinition, StatementFailure failure = StatementFailure::kUndone);
  void Commit();
  void Rollback();
  bool InTransaction() const { return transaction_ != nullptr; }

  // The SQL of the definition's engine, looked up once per definition name.
  const Dialect& SqlDialect();

 private:
  friend class Query;

  // Opens on demand.
  Session& Attached();
  // The explicit transaction, or null when statements commit on their own.
  db::Transaction* ActiveTransaction() const { return transaction_.get(); }
  // Runs `work`; when the server went away it drops the dead attachment and, outside a transaction and when
  // `retry` allows, runs `work` once more on a new one.
  void Run(const std::function<void()>& work, bool retry = true);
  // Ends `transaction_` with commit or rollback; the queries reading through it finish first.
  void EndTransaction(bool commit);
  // Drops the attachment: queries let go of it, the transaction is rolled back (or forgotten when broken).
  void Detach(bool broken);

  void Register(Query* query);
  void Unregister(Query* query);

  ConnectionManager& manager_;
  std::string connection_def_name_;
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<db::Transaction> transaction_;  // ended before session_ goes back to the pool
  const Dialect* dialect_ = nullptr;
  std::vector<Query*> queries_;
};

// Runs `work` in a transaction of its own and commits it. When `work` or the commit raises, the transaction is
// rolled back and the error goes on; a rollback that fails too closes the connection, so that its next use starts
// afresh instead of meeting a transaction in an unknown state.
template <typename Work>
void RunInTransaction(Connection& connection, Work&& work, LockWait wait = LockWait::kDefinition,
                      StatementFailure failure = StatementFailure::kUndone) {
  connection.StartTransaction(wait, failure);
  try {
    std::forward<Work>(work)();
    connection.Commit();
  } catch (...) {
    if (connection.InTransaction()) {
      try {
        connection.Rollback();
      } catch (...) {
        connection.Close();
      }
    }
    throw;
  }
}

}  // namespace db
