#include "platform/db/database_error.h"

#include <utility>

namespace db {

std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kForeignKeyViolation:
      return "foreign key violation";
    case ErrorKind::kUniqueViolation:
      return "unique violation";
    case ErrorKind::kNotNullViolation:
      return "not null violation";
    case ErrorKind::kConnectionLost:
      return "connection lost";
    case ErrorKind::kLockConflict:
      return "lock conflict";
    case ErrorKind::kPoolTimeout:
      return "pool timeout";
    case ErrorKind::kConversion:
      return "conversion";
    case ErrorKind::kOther:
      break;
  }
  return "other";
}

DatabaseError::DatabaseError(ErrorKind kind, const std::string& message, std::vector<std::int64_t> engine_codes,
                             std::string sql_state)
    : std::runtime_error(message),
      kind_(kind),
      engine_codes_(std::move(engine_codes)),
      sql_state_(std::move(sql_state)) {}

}  // namespace db
