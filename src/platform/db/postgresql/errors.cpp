#include "platform/db/postgresql/errors.h"

#include <libpq-fe.h>

#include <utility>

namespace db::postgresql {
namespace {

std::string Field(const PGresult* result, int code) {
  const char* value = result == nullptr ? nullptr : PQresultErrorField(result, code);
  return value == nullptr ? std::string() : std::string(value);
}

bool LinkDown(const PGconn* connection) {
  return connection == nullptr || PQstatus(connection) == CONNECTION_BAD;
}

// libpq's own messages end with a newline and may hold several lines; one line reads better in a log.
std::string Tidy(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  return message;
}

}  // namespace

ErrorKind KindOf(std::string_view sql_state) {
  struct Entry {
    std::string_view state;
    ErrorKind kind;
  };
  // 22001 (a string too long for its column) is a conversion error: the Firebird engine refuses such a value
  // when it is bound, with kConversion, before it reaches the table.
  static constexpr Entry kKinds[] = {
      {"23503", ErrorKind::kForeignKeyViolation}, {"23001", ErrorKind::kForeignKeyViolation},
      {"23505", ErrorKind::kUniqueViolation},     {"23502", ErrorKind::kNotNullViolation},
      {"55P03", ErrorKind::kLockConflict},        {"40001", ErrorKind::kLockConflict},
      {"40P01", ErrorKind::kLockConflict},        {"22P02", ErrorKind::kConversion},
      {"22003", ErrorKind::kConversion},          {"22007", ErrorKind::kConversion},
      {"22008", ErrorKind::kConversion},          {"22001", ErrorKind::kConversion},
  };
  for (const Entry& entry : kKinds) {
    if (entry.state == sql_state) return entry.kind;
  }
  if (sql_state.starts_with("08")) return ErrorKind::kConnectionLost;
  // The rest of class 23 (integrity constraint violation): a check, an exclusion.
  if (sql_state.starts_with("23")) return ErrorKind::kConstraintViolation;
  return ErrorKind::kOther;
}

DatabaseError ResultError(const PGresult* result, const PGconn* connection) {
  std::string state = Field(result, PG_DIAG_SQLSTATE);
  std::string message = Field(result, PG_DIAG_MESSAGE_PRIMARY);
  if (message.empty()) {
    message = Tidy(result != nullptr ? PQresultErrorMessage(result) : "");
    if (message.empty() && connection != nullptr) message = Tidy(PQerrorMessage(connection));
  }
  if (const std::string detail = Field(result, PG_DIAG_MESSAGE_DETAIL); !detail.empty()) message += "\n-" + detail;
  const ErrorKind kind = LinkDown(connection) ? ErrorKind::kConnectionLost : KindOf(state);
  return DatabaseError(kind, message, {}, std::move(state), Field(result, PG_DIAG_TABLE_NAME));
}

DatabaseError LinkError(const PGconn* connection, std::string_view what) {
  std::string message(what);
  if (connection != nullptr) {
    if (const std::string reason = Tidy(PQerrorMessage(connection)); !reason.empty()) message += ": " + reason;
  }
  return DatabaseError(ErrorKind::kConnectionLost, message);
}

}  // namespace db::postgresql
