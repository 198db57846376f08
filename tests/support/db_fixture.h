// Fresh databases for integration tests and benchmarks. The agendamento and fluxo databases are built once from the
// schema scripts and every fixture works on copies of its own, removed with it; the empty database is created
// afresh, with no schema, for the tests that build their own tables.
//
// The same tests run three times under scripts/test.sh: on the embedded Firebird engine, against a private Firebird
// server that the script starts and announces with QUORVANE_TEST_FB_SERVER and QUORVANE_TEST_FB_PORT (credentials
// in QUORVANE_DB_USER / QUORVANE_DB_PASSWORD or their _FILE forms), and with QUORVANE_TEST_ENGINE=PG against a
// private PostgreSQL server (QUORVANE_TEST_PG_HOST, _PORT, _USER and _PASSWORD or _PASSWORD_FILE, as written by
// scripts/postgres-server.sh). Target() tells which run this is.
//
// Firebird: the templates are files built once per build folder from db/*.sql (with scripts/create-db.sh, shared by
// every process through a file lock) and copied into the fixture's temporary folder. PostgreSQL: the templates are
// databases on the server built from db/postgresql/*.sql with psql (shared by every process through an advisory
// lock), and each fixture database is created from one with CREATE DATABASE ... TEMPLATE and dropped with it.
//
// No GoogleTest here: the benchmarks use it too. support/db_test.h is the test fixture on top.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/db/connection_definition.h"
#include "support/temp_folder.h"

namespace support {

enum class TestDatabase {
  kAgendamento,  // a copy of the database made by db/agendamento.sql and db/upgrade/agendamento.sql
  kFluxo,        // a copy of the database made by db/fluxo.sql
  kEmpty,        // a new database without any table
};

// Which engine serves the databases, where, and how to log in.
struct DatabaseTarget {
  std::string driver_id;  // "FB" or "PG", as a definition names its engine
  std::string server;     // Firebird: empty for the embedded engine on the local file
  std::string port;
  std::string user;
  std::string password;

  bool PostgreSql() const { return driver_id == "PG"; }
  bool Embedded() const { return !PostgreSql() && server.empty(); }
};

// Read once from the environment. Embedded runs log in as SYSDBA without a password.
const DatabaseTarget& Target();

// Runs a program to its end (argv[0] is looked up in PATH when it has no slash), in this process's environment plus
// the "NAME=value" entries of `environment`, so tools such as isql-fb and the scripts share its Firebird root.
// Returns what it wrote on standard output and standard error together; throws with that text when it does not
// exit with 0.
std::string RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// A table of one row for statements that only select values (Firebird has no SELECT without FROM), written to
// follow FROM: "select 0 from " + OneRowTable().
std::string OneRowTable();

class DbFixture {
 public:
  // Makes each of `databases`; by default both schemas.
  DbFixture(std::initializer_list<TestDatabase> databases = {TestDatabase::kAgendamento, TestDatabase::kFluxo});
  // Drops the fixture's PostgreSQL databases, closing whatever is still attached to them.
  ~DbFixture();
  DbFixture(const DbFixture&) = delete;
  DbFixture& operator=(const DbFixture&) = delete;

  // The fixture's own temporary folder; tests may put further files in it.
  std::filesystem::path Folder() const { return folder_.path(); }
  // The absolute path of this fixture's Firebird database file; a PostgreSQL database has none (logic_error).
  std::filesystem::path File(TestDatabase database) const;
  // A pooled definition of this fixture's database for the data-access layer, reached through Target();
  // Definition(...).ConnectionString() is what a client attaches to.
  db::ConnectionDefinition Definition(TestDatabase database) const;
  // Writes Folder()/files/setup.json, the service's setup file (its module folder would be Folder()/app), with
  // both schema databases pointing at this fixture's copies through Target() (driver, server, port, database),
  // plus the members of `extra` (which win), and returns its path. The credentials are not in it: a process
  // reading it takes them from QUORVANE_DB_USER / QUORVANE_DB_PASSWORD, as deployed hosts do.
  std::filesystem::path WriteSetupFile(const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) const;

 private:
  // The name of this fixture's database on the PostgreSQL server.
  std::string ServerName(TestDatabase database) const;
  void DropServerDatabases() noexcept;

  TempFolder folder_;
  std::string server_prefix_;                 // PostgreSQL: the start of every database name of this fixture
  std::vector<TestDatabase> server_created_;  // PostgreSQL: the databases to drop
};

}  // namespace support
