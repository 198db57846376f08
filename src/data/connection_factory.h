// The service's databases as named, pooled connection definitions of the data-access layer. Each entry registers
// its definition on first use, from the server, port and database that the platform's setup file names for it;
// the setup file is read only then, so a change takes effect after a restart. Concurrent first users register a
// definition once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ops/setup_file.h"
#include "platform/db/connection.h"
#include "platform/db/connection_definition.h"
#include "platform/db/connection_manager.h"
#include "platform/settings/parsed.h"
#include "platform/settings/reader.h"

namespace data {

// The server settings of one database, as the setup file gives them.
struct ConnectionSettings {
  std::string server;  // Firebird: empty for the embedded engine on a local file. PostgreSQL: the host
  std::string port;    // PostgreSQL: 5432 when empty
  // Firebird: a path or an alias on the server; a relative local path is relative to the setup file. PostgreSQL:
  // the database's name.
  std::string database;
  std::string charset;  // left empty: the definitions fix their character set
  std::string driver = kFirebird;

  static constexpr const char* kFirebird = "FB";
  static constexpr const char* kPostgreSQL = "PG";
};

// One database of the platform: its default definition name and the members of the setup file that place it.
struct ConnectionEntry {
  std::string definition_name;
  std::string server_key;
  std::string port_key;
  std::string database_key;
  std::string driver_key;  // "FB" or "PG"; Firebird when the setup file has no such member
};

// The login of both databases: the deployment settings QUORVANE_DB_USER and QUORVANE_DB_PASSWORD (or their _FILE
// forms), nullopt when unset.
struct DatabaseCredentials {
  std::optional<std::string> user;
  std::optional<std::string> password;  // never logged, never part of an error message

  // Throws as settings::Reader::Text does, the user's problem first.
  static DatabaseCredentials Read(const settings::Reader& reader);
};

// What the data layer takes from the deployment, read when the module loads. Credentials that cannot be read fail
// every connection's definition (requests, the scheduler) with the reading's message, as an unreadable setup file
// does; a page cap that cannot be read fails the start-up routine.
struct DataSettings {
  settings::Parsed<DatabaseCredentials> credentials;
  // QUORVANE_MAX_PAGE (or its _FILE form): the most rows one page of a list answer holds, a whole number of at
  // least 1, or ConnectionFactory::kDefaultMaxPageRows when it is not set. Any other value fails naming the setting.
  settings::Parsed<std::int64_t> max_page_rows;

  static DataSettings Read(const settings::Reader& reader);
};

// A pooled definition of one database. A relative database path of an embedded Firebird definition is resolved
// against `setup_folder`. Embedded Firebird, user and password default to SYSDBA and no password; a server needs
// both, and their absence is an error naming the setting.
db::ConnectionDefinition PooledDefinition(const ConnectionSettings& settings, const std::filesystem::path& setup_folder,
                                          const DatabaseCredentials& credentials);

// One database's connection definition.
class Connection {
 public:
  Connection(ConnectionEntry entry, ops::SetupFileLocator setup_file, db::ConnectionManager& manager,
             std::shared_ptr<const settings::Parsed<DatabaseCredentials>> credentials);

  // A new connection bound to the definition (registered first when needed), not opened, owned by the caller.
  std::unique_ptr<db::Connection> NewConnection() const;
  // The definition's name; registers the definition on first use. Errors of the setup file and of the
  // credentials reach the caller, and nothing is registered, so the next call tries again.
  std::string ConnectionDefName() const;
  // Reads the entry's members of the setup file. Throws "<path> not found" when there is no file.
  data::ConnectionSettings ConnectionSettings() const;

 private:
  data::ConnectionSettings ReadSettings(const std::filesystem::path& file) const;

  ConnectionEntry entry_;
  ops::SetupFileLocator setup_file_;
  db::ConnectionManager& manager_;
  std::shared_ptr<const settings::Parsed<DatabaseCredentials>> credentials_;
};

// The databases this service uses, and what every service made on them shares of the deployment's settings.
class ConnectionFactory {
 public:
  static constexpr const char* kAgendamentoName = "Agendamento_Pooled";
  static constexpr const char* kFluxoName = "CONTROLE_FLUXO_POOLED";
  static constexpr std::int64_t kDefaultMaxPageRows = 1000;

  ConnectionFactory(ops::SetupFileLocator setup_file, db::ConnectionManager& manager,
                    settings::Parsed<DatabaseCredentials> credentials,
                    std::int64_t max_page_rows = kDefaultMaxPageRows);

  // The schedule database: "servidorAgendamento", "portaAgendamento", "bancoAgendamento", "driverAgendamento".
  Connection Agendamento() const;
  // The flow-control database with the data dictionary: "servidorFluxo", "portaFluxo", "bancoFluxo", "driverFluxo".
  // `connection_name` replaces the default definition name when it is not blank (it is then used untrimmed).
  Connection Fluxo(const std::string& connection_name = {}) const;

  // The cap of a list request's "limit".
  std::int64_t MaxPageRows() const { return max_page_rows_; }

 private:
  ops::SetupFileLocator setup_file_;
  db::ConnectionManager& manager_;
  std::shared_ptr<const settings::Parsed<DatabaseCredentials>> credentials_;
  std::int64_t max_page_rows_;
};

}  // namespace data
