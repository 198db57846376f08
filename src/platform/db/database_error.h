// The one exception type of the data-access layer: engine errors with their codes, and the layer's own failures
// (pool exhausted, a value that does not fit a parameter) with a kind that callers can act on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {

enum class ErrorKind {
  kForeignKeyViolation,
  kUniqueViolation,
  kNotNullViolation,
  kConstraintViolation,  // another rule of the schema: a check, a domain's condition, an exclusion
  kConnectionLost,
  kLockConflict,
  kPoolTimeout,
  kConversion,
  kOther,
};

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(ErrorKind kind, const std::string& message, std::vector<std::int64_t> engine_codes = {},
                std::string sql_state = {}, std::string table = {});

  // The same error told in other words: kind, codes, state and table are kept.
  DatabaseError WithMessage(const std::string& message) const;

  ErrorKind Kind() const noexcept { return kind_; }
  // True when the data a statement wrote broke a rule of the schema (a reference, a unique key, a required column, a
  // check) or did not fit its column: the writer's data is at fault, and the statement may succeed with other data.
  // Any other error is the engine's or the connection's, or the layer's own, and no data would have helped.
  bool BrokeARule() const noexcept;
  // The first engine (gds) code, 0 for errors of the layer itself.
  std::int64_t EngineCode() const noexcept { return engine_codes_.empty() ? 0 : engine_codes_.front(); }
  // Every gds code of the engine's status, in order.
  const std::vector<std::int64_t>& EngineCodes() const noexcept { return engine_codes_; }
  // Five characters such as "23000"; empty for errors of the layer itself.
  const std::string& SqlState() const noexcept { return sql_state_; }
  // The table whose constraint refused a change, as the catalogue spells it: for a foreign key the referring table
  // (the one holding the key), whichever side was changed. Empty when the engine names none.
  const std::string& Table() const noexcept { return table_; }

 private:
  ErrorKind kind_;
  std::vector<std::int64_t> engine_codes_;
  std::string sql_state_;
  std::string table_;
};

}  // namespace db
