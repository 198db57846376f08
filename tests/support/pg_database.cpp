/*
 * Gives a test its own PostgreSQL database for the lifetime of one object. PostgresServer turns
 * environment variables into a definition of the server; the constructor copies it, swaps in a
 * random database name and creates that database. ApplyScript runs scripts against it through
 * psql, and the destructor drops it over a separate connection to "postgres". These steps all work
 * from definition_, so they agree on server, user and password.
 */
#include "support/pg_database.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/create_database.h"
#include "platform/db/query.h"
#include "support/db_fixture.h"

namespace support {
namespace {

namespace fs = std::filesystem;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The name goes unquoted into the drop statement, which works because it holds only lower-case
// letters, digits and underscores. Twelve hexadecimal digits give 2^48 names, so parallel runs
// hardly collide.
std::string RandomName() {
  std::random_device device;
  std::string name = "qv_test_";
  for (int i = 0; i < 12; ++i)
    name += "0123456789abcdef"[device() % 16];
  return name;
}

// A value of a libpq connection string, quoted.
std::string ConnectionValue(const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// A field of a libpq password file.
std::string PasswordFileField(const std::string& value) {
  std::string escaped;
  // The colon separates fields, so a:b has to be written as a\:b.
  for (const char c : value) {
    if (c == ':' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::optional<db::ConnectionDefinition> PostgresServer() {
  const std::string host = Environment("QUORVANE_TEST_PG_HOST");
  const std::string password_file = Environment("QUORVANE_TEST_PG_PASSWORD_FILE");
  if (host.empty() || password_file.empty()) return std::nullopt;
  db::ConnectionDefinition server;
  server.driver_id = "PG";
  server.server = host;
  server.port = Environment("QUORVANE_TEST_PG_PORT");
  server.user_name = Environment("QUORVANE_TEST_PG_USER");
  server.database = "postgres";
  // Reading stops at whitespace, so the newline that ends the file does not become part of the
  // password.
  std::ifstream(password_file) >> server.password;
  return server;
}

PgDatabase::PgDatabase(const db::ConnectionDefinition& server) : definition_(server) {
  definition_.database = RandomName();
  definition_.pooled = true;
  definition_.lock_timeout = std::chrono::seconds(1);
  db::CreateDatabase(definition_);
}

PgDatabase::~PgDatabase() {
  db::ConnectionDefinition admin = definition_;
  // PostgreSQL refuses to drop the database that the session itself is connected to.
  admin.database = "postgres";
  admin.pooled = false;
  // An exception must not leave a destructor, so a failed drop is only reported, with the name
  // needed to drop it by hand.
  try {
    db::ConnectionManager manager;
    manager.AddConnectionDef("admin", admin);
    db::Connection connection("admin", manager);
    db::Query drop(&connection);
    drop.Sql().SetText("drop database " + definition_.database + " with (force)");
    drop.ExecSQL();
  } catch (const std::exception& error) {
    std::cerr << "the test database " << definition_.database << " was not dropped: " << error.what() << '\n';
  }
}

void PgDatabase::ApplyScript(const fs::path& script) const {
  const fs::path password_file = fs::path(folder_ / "pgpass");
  {
    // The inner block closes the stream, so the line is written out before psql reads it.
    std::ofstream out(password_file);
    out << "*:*:*:*:" << PasswordFileField(definition_.password) << '\n';
  }
  // libpq ignores a password file that group or others can access.
  fs::permissions(password_file, fs::perms::owner_read | fs::perms::owner_write);
  const std::string connection =
      "host=" + ConnectionValue(definition_.server) + " port=" + ConnectionValue(definition_.port) +
      " user=" + ConnectionValue(definition_.user_name) + " dbname=" + ConnectionValue(definition_.database) +
      " passfile=" + ConnectionValue(password_file.string());
  // Without ON_ERROR_STOP psql would carry on after a failed statement and still exit with 0; -X
  // keeps a personal psqlrc from changing the run.
  RunProgram({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f", script.string(), connection});
}

}  // namespace support
