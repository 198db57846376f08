// Internal: one physical attachment to a database, with the statements it keeps prepared for reuse and what it
// learned from the catalogue. Used by one thread at a time: the pool hands it to one Connection.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection_definition.h"
#include "platform/db/firebird.h"

namespace db {

class Statement;

class Attachment {
 public:
  // Attaches to the definition's database; the embedded engine is forced when the definition has no server.
  static std::unique_ptr<Attachment> Open(const ConnectionDefinition& definition);
  // Creates the database file (UTF8, the definition's dialect) and detaches.
  static void CreateDatabase(const ConnectionDefinition& definition);

  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  Firebird::IAttachment* Handle() { return handle_; }
  Firebird::ThrowStatusWrapper* Status() { return status_.get(); }

  // A read-committed transaction that waits for locks as long as the definition says.
  Firebird::ITransaction* StartTransaction();
  // The read-only, read-committed transaction in which statements that only read run when their connection has
  // no transaction: started once and kept with the attachment. Every transaction start costs the engine a page
  // write, and a read-only read-committed one holds nothing back, so reads share this one. Read committed, each
  // statement sees the rows committed before it ran; only the monitoring tables (mon$) keep showing the moment
  // this transaction first read them, so read those inside a transaction of the connection.
  Firebird::ITransaction* ReadTransaction();

  // A statement prepared earlier for exactly this text and given back, or null. The caller owns it until it
  // gives it back with KeepStatement.
  std::unique_ptr<Statement> TakeStatement(std::string_view sql);
  void KeepStatement(std::unique_ptr<Statement> statement);

  // The columns of a table that the database fills itself (identity) or computes: clients never write them.
  const std::set<std::string>& GeneratedColumns(const std::string& relation, Firebird::ITransaction* transaction);

  // After the server went away: the client's end of the link is closed, so nothing more reaches the server and
  // every later call on the handles fails at once; they are only released.
  void MarkBroken();
  bool Broken() const { return broken_; }

  std::chrono::steady_clock::time_point idle_since;

 private:
  explicit Attachment(Firebird::IAttachment* handle, std::chrono::seconds lock_timeout);

  fb::Status status_;
  Firebird::IAttachment* handle_;
  std::vector<unsigned char> transaction_parameters_;
  std::vector<unsigned char> read_only_parameters_;
  Firebird::ITransaction* read_transaction_ = nullptr;
  bool broken_ = false;
  // Most recently kept first; bounded so that idle attachments hold few server resources.
  std::list<std::unique_ptr<Statement>> statements_;
  std::map<std::string, std::set<std::string>> generated_columns_;
};

}  // namespace db
