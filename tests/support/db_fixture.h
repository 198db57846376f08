// Fresh Firebird databases for integration tests. The agendamento and fluxo databases are built once per test run
// from db/*.sql (with scripts/create-db.sh, shared by every test process through a file lock) and every fixture
// works on copies of its own in a temporary folder, removed with it.
//
// The same tests run twice under scripts/test.sh: on the embedded engine, and against a private Firebird server
// that the script starts and announces with QUORVANE_TEST_FB_SERVER and QUORVANE_TEST_FB_PORT (credentials in
// QUORVANE_DB_USER / QUORVANE_DB_PASSWORD or their _FILE forms). Target() tells which run this is.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/db/connection_definition.h"

namespace support {

enum class TestDatabase { kAgendamento, kFluxo };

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

class DbFixture {
 public:
  DbFixture();
  ~DbFixture();
  DbFixture(const DbFixture&) = delete;
  DbFixture& operator=(const DbFixture&) = delete;

  // The fixture's own temporary folder; tests may put further files in it.
  const std::filesystem::path& Folder() const { return folder_; }
  // The absolute path of this fixture's copy of a database.
  std::filesystem::path File(TestDatabase database) const;
  // A pooled definition of this fixture's copy for the data-access layer, reached through Target();
  // Definition(...).ConnectionString() is what a client attaches to.
  db::ConnectionDefinition Definition(TestDatabase database) const;
  // Writes Folder()/files/setup.json, the service's setup file (its module folder would be Folder()/app), with
  // both databases pointing at this fixture's copies through Target(), plus the members of `extra` (which win),
  // and returns its path.
  std::filesystem::path WriteSetupFile(const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) const;

 private:
  std::filesystem::path folder_;
};

// A test with fresh databases: db_ is made before the test body and removed after it.
class DbTest : public ::testing::Test {
 protected:
  DbFixture db_;
};

}  // namespace support
