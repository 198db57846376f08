/*
 * Attaches to Firebird databases or creates them, and keeps per attachment what is costly to
 * obtain again: encoded transaction parameters, one read-only transaction, prepared statements and
 * the generated columns of tables. Opening fills a parameter block and attaches through the
 * dispatcher; the constructor then encodes both transaction blocks, which later starts reuse. A
 * statement belongs either to the list here or to the caller that took it, never to both. The
 * calls on the handle share status_, so they must not overlap.
 */
#include "platform/db/attachment.h"

#include <utility>

#include "platform/db/statement.h"
#include "platform/db/value_codec.h"

namespace db {
namespace {

constexpr size_t kKeptStatements = 32;
// The catalogue pads names with blanks, hence the trim. The relation name is compared as given, so
// it must be spelled as the catalogue stores it: upper case unless it was created quoted.
constexpr const char* kGeneratedColumnsSql =
    "select trim(rf.rdb$field_name) from rdb$relation_fields rf"
    " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
    " where rf.rdb$relation_name = ? and (rf.rdb$identity_type is not null or f.rdb$computed_blr is not null)";

// Builds a parameter block and hands it to `use` while the builder is alive.
template <typename Fill, typename Use>
auto WithParameterBlock(unsigned kind, Fill fill, Use use) {
  fb::Status status;
  Firebird::IXpbBuilder* builder = fb::Util()->getXpbBuilder(status.get(), kind, nullptr, 0);
  try {
    fill(builder, status.get());
    // The buffer belongs to the builder and is gone after dispose, so `use` has to copy whatever
    // must outlive this call.
    auto result = use(builder->getBuffer(status.get()), builder->getBufferLength(status.get()), status.get());
    builder->dispose();
    return result;
  } catch (...) {
    builder->dispose();
    throw;
  }
}

void FillDatabaseParameters(const ConnectionDefinition& definition, bool create, Firebird::IXpbBuilder* dpb,
                            Firebird::ThrowStatusWrapper* status) {
  // Empty settings are left out of the block rather than sent as empty strings.
  if (!definition.user_name.empty()) dpb->insertString(status, isc_dpb_user_name, definition.user_name.c_str());
  if (!definition.password.empty()) dpb->insertString(status, isc_dpb_password, definition.password.c_str());
  if (!definition.character_set.empty()) dpb->insertString(status, isc_dpb_lc_ctype, definition.character_set.c_str());
  // Without this an embedded attach to a file held by a local server silently goes through TCP instead.
  if (definition.Embedded()) dpb->insertString(status, isc_dpb_config, "Providers=Engine12");
  // These describe the new database and play no part in an ordinary attach. An empty character_set
  // still creates a UTF8 database, although the connection's own character set above is then not
  // sent.
  if (create) {
    dpb->insertInt(status, isc_dpb_sql_dialect, definition.sql_dialect);
    dpb->insertInt(status, isc_dpb_page_size, 8192);
    dpb->insertString(status, isc_dpb_set_db_charset,
                      definition.character_set.empty() ? "UTF8" : definition.character_set.c_str());
  }
}

Firebird::IAttachment* AttachOrCreate(const ConnectionDefinition& definition, bool create) {
  const std::string target = definition.ConnectionString();
  return fb::Guard([&] {
    return WithParameterBlock(
        Firebird::IXpbBuilder::DPB,
        [&](Firebird::IXpbBuilder* dpb, Firebird::ThrowStatusWrapper* status) {
          FillDatabaseParameters(definition, create, dpb, status);
        },
        [&](const unsigned char* buffer, unsigned length, Firebird::ThrowStatusWrapper* status) {
          // The dispatcher comes with a reference that both paths give back; the attachment stays
          // usable without it.
          Firebird::IProvider* provider = fb::Master()->getDispatcher();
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

}  // namespace

std::unique_ptr<Attachment> Attachment::Open(const ConnectionDefinition& definition) {
  // The constructor is private, out of reach of make_unique.
  return std::unique_ptr<Attachment>(new Attachment(AttachOrCreate(definition, false), definition.lock_timeout));
}

void Attachment::CreateDatabase(const ConnectionDefinition& definition) {
  // Going out of scope detaches at once; the database stays.
  Attachment created(AttachOrCreate(definition, true), definition.lock_timeout);
}

Attachment::Attachment(Firebird::IAttachment* handle, std::chrono::seconds lock_timeout) : handle_(handle) {
  const auto parameters = [](bool read_only, std::chrono::seconds timeout) {
    return fb::Guard([&] {
      return WithParameterBlock(
          Firebird::IXpbBuilder::TPB,
          [&](Firebird::IXpbBuilder* tpb, Firebird::ThrowStatusWrapper* status) {
            tpb->insertTag(status, read_only ? isc_tpb_read : isc_tpb_write);
            tpb->insertTag(status, isc_tpb_read_committed);
            // Readers get the last committed version of a row instead of running into another
            // transaction's uncommitted change.
            tpb->insertTag(status, isc_tpb_rec_version);
            // A lock_timeout of 10 gives wait with a limit of 10 seconds; 0 gives nowait, where a
            // lock conflict fails at once.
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
  };
  transaction_parameters_ = parameters(false, lock_timeout);
  read_only_parameters_ = parameters(true, lock_timeout);
}

// The order matters: statements and the read transaction live inside the attachment, and the
// engine refuses to detach while a transaction is open. After MarkBroken the calls fail and the
// handles are released here instead.
Attachment::~Attachment() {
  statements_.clear();
  if (read_transaction_ != nullptr) {
    try {
      read_transaction_->commit(status_.get());  // releases the handle when it succeeds
    } catch (const Firebird::FbException&) {
      read_transaction_->release();
    }
  }
  try {
    handle_->detach(status_.get());  // releases the handle when it succeeds
  } catch (const Firebird::FbException&) {
    handle_->release();
  }
}

void Attachment::MarkBroken() {
  if (broken_) return;
  // Set before the abort, so that KeepStatement refuses statements and a second call does nothing
  // even when the abort itself fails.
  broken_ = true;
  // A server that killed the attachment may keep its socket open without ever answering again: a rollback or a
  // detach sent there would wait forever. Aborting closes the client's side of the link instead.
  try {
    handle_->cancelOperation(status_.get(), fb_cancel_abort);
  } catch (const Firebird::FbException&) {
  }
}

// The handle is not remembered here: the caller has to end it before the attachment goes.
Firebird::ITransaction* Attachment::StartTransaction() {
  return fb::Guard([&] {
    return handle_->startTransaction(status_.get(), static_cast<unsigned>(transaction_parameters_.size()),
                                     transaction_parameters_.data());
  });
}

Firebird::ITransaction* Attachment::ReadTransaction() {
  // When the start throws, the pointer stays null and the next call tries again.
  if (read_transaction_ == nullptr) {
    read_transaction_ = fb::Guard([&] {
      return handle_->startTransaction(status_.get(), static_cast<unsigned>(read_only_parameters_.size()),
                                       read_only_parameters_.data());
    });
  }
  return read_transaction_;
}

// The statement leaves the list, so a second user of the same text gets null meanwhile and
// prepares its own. Texts must match to the character.
std::unique_ptr<Statement> Attachment::TakeStatement(std::string_view sql) {
  for (auto it = statements_.begin(); it != statements_.end(); ++it) {
    if ((*it)->Sql() == sql) {
      std::unique_ptr<Statement> statement = std::move(*it);
      statements_.erase(it);
      return statement;
    }
  }
  return nullptr;
}

void Attachment::KeepStatement(std::unique_ptr<Statement> statement) {
  // A refused statement is destroyed on return, since the parameter owns it.
  if (broken_ || !statement->Reusable()) return;
  statements_.push_front(std::move(statement));
  // Returns go to the front, so the back holds the one given back longest ago: keeping a 33rd
  // drops it.
  if (statements_.size() > kKeptStatements) statements_.pop_back();
}

// The first answer for a relation, even an empty one, serves until the attachment is destroyed.
// The reference stays valid as other relations are added, because map nodes do not move.
const std::set<std::string>& Attachment::GeneratedColumns(const std::string& relation,
                                                          Firebird::ITransaction* transaction) {
  if (const auto found = generated_columns_.find(relation); found != generated_columns_.end()) return found->second;
  std::unique_ptr<Statement> statement = TakeStatement(kGeneratedColumnsSql);
  if (!statement) statement = std::make_unique<Statement>(*this, transaction, kGeneratedColumnsSql);
  EncodeParameter(Value::String(relation), statement->Inputs()[0], statement->InputBuffer(), *this, transaction);
  std::set<std::string> columns;
  fb::Guard([&] {
    Firebird::IResultSet* cursor =
        statement->Handle()->openCursor(status_.get(), transaction, statement->InputMetadata(),
                                        statement->InputBuffer(), statement->OutputMetadata(), 0);
    try {
      // The end of the rows ends the loop by its return value; errors arrive as exceptions.
      while (cursor->fetchNext(status_.get(), statement->OutputBuffer()) == Firebird::IStatus::RESULT_OK) {
        columns.insert(DecodeColumn(statement->Outputs()[0], statement->OutputBuffer(), *this, transaction).AsString());
      }
      // A successful close also releases the cursor; when it or a fetch throws, the handler below
      // does.
      cursor->close(status_.get());
    } catch (...) {
      cursor->release();
      throw;
    }
  });
  // Reached only after a complete read: on an error the statement is destroyed and no partial set
  // is remembered.
  KeepStatement(std::move(statement));
  return generated_columns_.emplace(relation, std::move(columns)).first->second;
}

}  // namespace db
