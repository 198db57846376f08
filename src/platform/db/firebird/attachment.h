// Internal: one physical Firebird attachment, with the statements it keeps prepared for reuse.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/connection_definition.h"
#include "platform/db/engine.h"
#include "platform/db/firebird/status.h"

namespace Firebird {
class IAttachment;
}

namespace db::firebird {

class Transaction;

class Attachment final : public Session {
 public:
  // Attaches to (or creates) the definition's database.
  Attachment(const ConnectionDefinition& definition, bool create);
  // Frees the kept statements, ends the read transaction and detaches.
  ~Attachment() override;

  Firebird::IAttachment* Handle() { return handle_; }
  Firebird::ThrowStatusWrapper* Status() { return status_.get(); }

  // A failed statement is undone by the engine itself, so `failure` changes nothing here.
  std::unique_ptr<db::Transaction> StartTransaction(db::LockWait wait, db::StatementFailure failure) override;
  db::Transaction& ReadTransaction() override;
  std::unique_ptr<db::Statement> Prepare(std::string_view sql, db::Transaction& transaction) override;
  void Keep(std::unique_ptr<db::Statement> statement) override;
  void MarkBroken() override;
  bool Broken() const override { return broken_; }
  const db::Dialect& SqlDialect() const override;

 private:
  firebird::Status status_;
  std::vector<unsigned char> transaction_parameters_;
  std::vector<unsigned char> no_wait_parameters_;
  std::vector<unsigned char> read_only_parameters_;
  Firebird::IAttachment* handle_;  // made last: nothing after it can fail and leave it attached
  std::unique_ptr<Transaction> read_transaction_;
  bool broken_ = false;
  // Most recently kept first; bounded so that idle attachments hold few server resources.
  std::list<std::unique_ptr<db::Statement>> statements_;
};

}  // namespace db::firebird
