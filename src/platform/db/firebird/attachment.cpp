/*
 * Opens or creates a Firebird database through the client's OO API and looks after the attachment
 * until it is detached or its link is cut. Connection settings and transaction options are encoded
 * as parameter blocks, the latter once per attachment. Prepare takes a statement out of the kept
 * list and Keep puts it back, so a statement has one owner at a time. The attachment's own calls
 * share one status object, which its transactions are given too. When the server is gone,
 * MarkBroken has to come before destruction, or the final commit and detach could wait on a dead
 * link.
 */
#include "platform/db/firebird/attachment.h"

#include <firebird/Interface.h>

#include <utility>

#include "platform/db/firebird/dialect.h"
#include "platform/db/firebird/engine.h"
#include "platform/db/firebird/statement.h"
#include "platform/db/firebird/transaction.h"

namespace db::firebird {
namespace {

constexpr size_t kKeptStatements = 32;

// Builds a parameter block and hands it to `use` while the builder is alive.
template <typename Fill, typename Use>
auto WithParameterBlock(unsigned kind, Fill fill, Use use) {
  firebird::Status status;
  Firebird::IXpbBuilder* builder = Util()->getXpbBuilder(status.get(), kind, nullptr, 0);
  try {
    fill(builder, status.get());
    // The buffer belongs to the builder, so `use` must finish with it or copy it before the
    // builder is disposed of; TransactionParameters copies it into a vector for this reason.
    auto result = use(builder->getBuffer(status.get()), builder->getBufferLength(status.get()), status.get());
    builder->dispose();
    return result;
  } catch (...) {
    // The builder is a raw client object that no destructor frees, so the failing path has to
    // dispose of it as well.
    builder->dispose();
    throw;
  }
}

void FillDatabaseParameters(const ConnectionDefinition& definition, bool create, Firebird::IXpbBuilder* dpb,
                            Firebird::ThrowStatusWrapper* status) {
  // Settings left empty are omitted from the block instead of being sent as empty strings.
  if (!definition.user_name.empty()) dpb->insertString(status, isc_dpb_user_name, definition.user_name.c_str());
  if (!definition.password.empty()) dpb->insertString(status, isc_dpb_password, definition.password.c_str());
  if (!definition.character_set.empty()) dpb->insertString(status, isc_dpb_lc_ctype, definition.character_set.c_str());
  // Without this an embedded attach to a file held by a local server silently goes through TCP instead.
  if (definition.Embedded()) dpb->insertString(status, isc_dpb_config, "Providers=Engine12");
  if (create) {
    dpb->insertInt(status, isc_dpb_sql_dialect, definition.sql_dialect);
    dpb->insertInt(status, isc_dpb_page_size, 8192);
    // A new database falls back to UTF8 when the definition names no character set, although the
    // connection itself is then given none.
    dpb->insertString(status, isc_dpb_set_db_charset,
                      definition.character_set.empty() ? "UTF8" : definition.character_set.c_str());
  }
}

Firebird::IAttachment* AttachOrCreate(const ConnectionDefinition& definition, bool create) {
  const std::string target = definition.ConnectionString();
  return Guard([&] {
    return WithParameterBlock(
        Firebird::IXpbBuilder::DPB,
        [&](Firebird::IXpbBuilder* dpb, Firebird::ThrowStatusWrapper* status) {
          FillDatabaseParameters(definition, create, dpb, status);
        },
        [&](const unsigned char* buffer, unsigned length, Firebird::ThrowStatusWrapper* status) {
          // The dispatcher comes with a reference that must be given back on both paths; the
          // attachment does not need it afterwards.
          Firebird::IProvider* provider = Master()->getDispatcher();
          try {
            Firebird::IAttachment* attachment = create
                                                    ? provider->createDatabase(status, target.c_str(), length, buffer)
                                                    : provider->attachDatabase(status, target.c_str(), length, buffer);
            provider->release();
            return attachment;
          } catch (...) {
            provider->release();
            throw;
          }
        });
  });
}

std::vector<unsigned char> TransactionParameters(bool read_only, std::chrono::seconds timeout) {
  return Guard([&] {
    return WithParameterBlock(
        Firebird::IXpbBuilder::TPB,
        [&](Firebird::IXpbBuilder* tpb, Firebird::ThrowStatusWrapper* status) {
          tpb->insertTag(status, read_only ? isc_tpb_read : isc_tpb_write);
          tpb->insertTag(status, isc_tpb_read_committed);
          // Readers get the latest committed version of a row instead of stopping at another
          // transaction's uncommitted change.
          tpb->insertTag(status, isc_tpb_rec_version);
          // A timeout of 30 seconds gives a wait with a lock timeout of 30, while zero or less
          // gives no wait at all. The constructor passes zero to obtain the block for
          // LockWait::kNoWait.
          if (timeout.count() > 0) {
            tpb->insertTag(status, isc_tpb_wait);
            tpb->insertInt(status, isc_tpb_lock_timeout, static_cast<int>(timeout.count()));
          } else {
            tpb->insertTag(status, isc_tpb_nowait);
          }
        },
        [](const unsigned char* buffer, unsigned length, Firebird::ThrowStatusWrapper*) {
          return std::vector<unsigned char>(buffer, buffer + length);
        });
  });
}

}  // namespace

std::unique_ptr<db::Session> OpenSession(const ConnectionDefinition& definition) {
  return std::make_unique<Attachment>(definition, false);
}

void CreateDatabase(const ConnectionDefinition& definition) {
  // Creating a database also attaches to it, and the local object detaches again as it goes out of
  // scope.
  Attachment created(definition, true);
}

// The lock timeout is fixed here for the life of the attachment: transactions started later only
// choose among these three blocks.
Attachment::Attachment(const ConnectionDefinition& definition, bool create)
    : transaction_parameters_(TransactionParameters(false, definition.lock_timeout)),
      no_wait_parameters_(TransactionParameters(false, std::chrono::seconds{0})),
      read_only_parameters_(TransactionParameters(true, definition.lock_timeout)),
      handle_(AttachOrCreate(definition, create)) {}

Attachment::~Attachment() {
  // Kept statements and the read transaction live on the attachment, so they have to go before it
  // is detached.
  statements_.clear();
  if (read_transaction_) {
    // Nothing was changed in it; committing only frees it, and a failure leaves the handle to be let go of.
    try {
      read_transaction_->Commit();
    } catch (...) {
    }
    read_transaction_.reset();
  }
  try {
    handle_->detach(status_.get());  // releases the handle when it succeeds
  } catch (...) {
    // After a failed detach the handle is still held, and releasing it frees the client's side.
    handle_->release();
  }
}

void Attachment::MarkBroken() {
  // Only the first call aborts the link. The flag stays set even if the abort fails, and from then
  // on Keep frees whatever it is given.
  if (broken_) return;
  broken_ = true;
  // A server that killed the attachment may keep its socket open without ever answering again: a rollback or a
  // detach sent there would wait forever. Aborting closes the client's side of the link instead.
  try {
    handle_->cancelOperation(status_.get(), fb_cancel_abort);
  } catch (...) {
  }
}

// The failure mode is ignored because Firebird undoes a failed statement by itself and leaves the
// transaction usable in either mode.
std::unique_ptr<db::Transaction> Attachment::StartTransaction(db::LockWait wait, db::StatementFailure) {
  const std::vector<unsigned char>& parameters =
      wait == db::LockWait::kNoWait ? no_wait_parameters_ : transaction_parameters_;
  Firebird::ITransaction* handle = Guard([&] {
    return handle_->startTransaction(status_.get(), static_cast<unsigned>(parameters.size()), parameters.data());
  });
  return std::make_unique<Transaction>(handle, status_.get());
}

db::Transaction& Attachment::ReadTransaction() {
  // Started on first use. If the start throws, the pointer stays empty and the next call tries
  // again.
  if (!read_transaction_) {
    Firebird::ITransaction* handle = Guard([&] {
      return handle_->startTransaction(status_.get(), static_cast<unsigned>(read_only_parameters_.size()),
                                       read_only_parameters_.data());
    });
    read_transaction_ = std::make_unique<Transaction>(handle, status_.get());
  }
  return *read_transaction_;
}

std::unique_ptr<db::Statement> Attachment::Prepare(std::string_view sql, db::Transaction& transaction) {
  for (auto it = statements_.begin(); it != statements_.end(); ++it) {
    // The text must match exactly, so a difference in letter case or spacing prepares a separate
    // statement.
    if ((*it)->Sql() == sql) {
      // Moved out before the erase, which would otherwise destroy the statement. While it is out,
      // a second request for the same text prepares another one, so the list may later hold both.
      std::unique_ptr<db::Statement> statement = std::move(*it);
      statements_.erase(it);
      return statement;
    }
  }
  // `transaction` matters only here: a kept statement is returned whichever transaction is passed.
  return std::make_unique<Statement>(*this, Transaction::HandleOf(transaction), std::string(sql));
}

void Attachment::Keep(std::unique_ptr<db::Statement> statement) {
  // The statement was passed by value, so returning here destroys it.
  if (broken_ || !statement->Reusable()) return;
  statements_.push_front(std::move(statement));
  // New arrivals go to the front, so the 33rd statement pushes out the one that was given back
  // longest ago.
  if (statements_.size() > kKeptStatements) statements_.pop_back();
}

const db::Dialect& Attachment::SqlDialect() const {
  // The qualification is needed: a plain SqlDialect() would find this member and call itself
  // without end.
  return firebird::SqlDialect();
}

}  // namespace db::firebird
