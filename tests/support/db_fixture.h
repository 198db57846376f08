// Fresh Firebird databases for integration tests and benchmarks. The agendamento and fluxo databases are built once
// per build folder from the scripts in db/ (with scripts/create-db.sh, shared by every process through a file lock)
// and every fixture works on copies of its own in a temporary folder, removed with it; the empty database is created
// afresh, with no schema, for the tests that build their own tables.
//
// The same tests run twice under scripts/test.sh: on the embedded engine, and against a private Firebird server
// that the script starts and announces with QUORVANE_TEST_FB_SERVER and QUORVANE_TEST_FB_PORT (credentials in
// QUORVANE_DB_USER / QUORVANE_DB_PASSWORD or their _FILE forms). Target() tells which run this is.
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

// Where the databases are served and how to log in.
struct FirebirdTarget {
  std::string server;  // empty: the embedded engine on the local file
  std::string port;
  std::string user;
  std::string password;

  bool Embedded() const { return server.empty(); }
};

// Read once from the environment. Embedded runs log in as SYSDBA without a password.
const FirebirdTarget& Target();

// Runs a program to its end (argv[0] is looked up in PATH when it has no slash), in this process's environment, so
// tools such as isql-fb and the scripts share its Firebird root. Returns what it wrote on standard output and
// standard error together; throws with that text when it does not exit with 0.
std::string RunProgram(const std::vector<std::string>& argv);

class DbFixture {
 public:
  // Makes each of `databases` in a temporary folder of its own; by default both schemas.
  DbFixture(std::initializer_list<TestDatabase> databases = {TestDatabase::kAgendamento, TestDatabase::kFluxo});
  DbFixture(const DbFixture&) = delete;
  DbFixture& operator=(const DbFixture&) = delete;

  // The fixture's own temporary folder; tests may put further files in it.
  std::filesystem::path Folder() const { return folder_.path(); }
  // The absolute path of this fixture's database file.
  std::filesystem::path File(TestDatabase database) const;
  // A pooled definition of this fixture's database for the data-access layer, reached through Target();
  // Definition(...).ConnectionString() is what a client attaches to.
  db::ConnectionDefinition Definition(TestDatabase database) const;
  // Writes Folder()/files/setup.json, the service's setup file (its module folder would be Folder()/app), with
  // both schema databases pointing at this fixture's copies through Target(), plus the members of `extra` (which
  // win), and returns its path.
  std::filesystem::path WriteSetupFile(const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) const;

 private:
  TempFolder folder_;
};

}  // namespace support
