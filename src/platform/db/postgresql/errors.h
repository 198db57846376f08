// Internal: libpq's errors as DatabaseError, with the kind read from the SQLSTATE.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/database_error.h"

struct pg_conn;
struct pg_result;

namespace db::postgresql {

// The kind of an error of this SQLSTATE.
ErrorKind KindOf(std::string_view sql_state);

// The error of a failed command: the server's primary message (with its detail on a line of its own when there
// is one), its SQLSTATE, and kConnectionLost whenever the link is gone, whatever the state says.
DatabaseError ResultError(const pg_result* result, const pg_conn* connection);

// A failure of the link itself (connect, send or receive), with libpq's message after `what`.
DatabaseError LinkError(const pg_conn* connection, std::string_view what);

}  // namespace db::postgresql
