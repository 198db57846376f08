#include "platform/db/database_error.h"

#include <utility>

namespace db {

DatabaseError::DatabaseError(ErrorKind kind, const std::string& message, std::vector<std::int64_t> engine_codes,
                             std::string sql_state)
    : std::runtime_error(message),
      kind_(kind),
      engine_codes_(std::move(engine_codes)),
      sql_state_(std::move(sql_state)) {}

}  // namespace db
