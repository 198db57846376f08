// Internal: the owner of one Firebird transaction handle.
#pragma once

#include "platform/db/engine.h"

namespace Firebird {
class ITransaction;
class ThrowStatusWrapper;
}  // namespace Firebird

namespace db::firebird {

class Transaction final : public db::Transaction {
 public:
  // `status` is the attachment's, which outlives the transaction.
  Transaction(Firebird::ITransaction* handle, Firebird::ThrowStatusWrapper* status);
  // Rolls back a transaction still open; when the engine refuses (the attachment is gone), only the client's
  // handle is released.
  ~Transaction() override;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit() override;
  void Rollback() override;

  // The handle of a transaction that this engine made: sessions hand out no other kind.
  static Firebird::ITransaction* HandleOf(db::Transaction& transaction);

 private:
  void RequireOpen() const;

  Firebird::ITransaction* handle_;  // null once ended
  Firebird::ThrowStatusWrapper* status_;
};

}  // namespace db::firebird
