// A PostgreSQL database of a test's own on the private server of scripts/postgres-server.sh, which announces itself
// with QUORVANE_TEST_PG_HOST, _PORT, _USER and _PASSWORD_FILE. No GoogleTest here; support/pg_test.h is the
// fixture on top.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/db/connection_definition.h"
#include "support/temp_folder.h"

namespace support {

// The server's "postgres" database as a definition of driver "PG"; nothing when the environment names no server.
std::optional<db::ConnectionDefinition> PostgresServer();

// A new database with a random name on `server`, made when constructed and dropped (with its sessions) when
// destroyed.
class PgDatabase {
 public:
  explicit PgDatabase(const db::ConnectionDefinition& server);
  ~PgDatabase();
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  // A pooled definition of this database whose statements wait a second for a locked row.
  const db::ConnectionDefinition& Definition() const { return definition_; }
  // Runs a script with psql, as the headers of the scripts in db/postgresql/ say; throws with psql's output when
  // a statement fails.
  void ApplyScript(const std::filesystem::path& script) const;

 private:
  db::ConnectionDefinition definition_;
  TempFolder folder_;  // the password file that psql reads
};

}  // namespace support
