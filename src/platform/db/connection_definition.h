// A named connection definition: where the database is, how to log in and how the pool behaves. Definitions are
// registered at run time with the ConnectionManager and never written anywhere.
#pragma once

#include <chrono>
#include <string>

namespace db {

struct ConnectionDefinition {
  std::string driver_id = "FB";
  // Empty: the embedded engine on the local file `database` (never a TCP fallback). Otherwise a server reached
  // over TCP as "server/port:database".
  std::string server;
  std::string port;
  std::string database;
  std::string user_name;
  std::string password;  // never logged, never part of an error message
  std::string character_set = "UTF8";
  int sql_dialect = 3;

  bool pooled = false;
  int pool_maximum_items = 50;
  // How often idle attachments are looked at, and how long one may stay idle before it is closed.
  std::chrono::milliseconds pool_cleanup_timeout{30000};
  std::chrono::milliseconds pool_expire_timeout{90000};
  // How long a caller waits for a free attachment when the pool is at its maximum before it gets an error.
  std::chrono::milliseconds pool_wait_timeout{10000};
  // How long a statement waits for a row locked by another transaction; 0 fails at once.
  std::chrono::seconds lock_timeout{10};

  // What the client attaches to: the database alone when embedded, else "server/port:database".
  std::string ConnectionString() const;
  bool Embedded() const { return server.empty(); }
};

}  // namespace db
