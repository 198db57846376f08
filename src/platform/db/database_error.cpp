/*
 * Ties a failure's kind, engine codes, SQLSTATE and table to the text held by std::runtime_error,
 * and sorts the kinds into those caused by the written data and all others.
 */
#include "platform/db/database_error.h"

#include <utility>

namespace db {

DatabaseError::DatabaseError(ErrorKind kind, const std::string& message, std::vector<std::int64_t> engine_codes,
                             std::string sql_state, std::string table)
    : std::runtime_error(message),
      kind_(kind),
      engine_codes_(std::move(engine_codes)),
      sql_state_(std::move(sql_state)),
      table_(std::move(table)) {}

bool DatabaseError::BrokeARule() const noexcept {
  // Without a default label, a compiler that warns about unhandled enumerators points here when a
  // kind is added.
  switch (kind_) {
    case ErrorKind::kForeignKeyViolation:
    case ErrorKind::kUniqueViolation:
    case ErrorKind::kNotNullViolation:
    case ErrorKind::kConstraintViolation:
    case ErrorKind::kConversion:
      return true;
    case ErrorKind::kConnectionLost:
    case ErrorKind::kLockConflict:
    case ErrorKind::kPoolTimeout:
    case ErrorKind::kOther:
      break;
  }
  return false;
}

DatabaseError DatabaseError::WithMessage(const std::string& message) const {
  return DatabaseError(kind_, message, engine_codes_, sql_state_, table_);
}

}  // namespace db
