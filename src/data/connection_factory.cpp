/*
 * Turns the setup file and the database credentials into named, pooled connection definitions.
 * ConnectionFactory pairs a definition name with the setup keys of one database and hands out a
 * Connection; that object has the manager ensure the definition, built by PooledDefinition, and
 * then opens connections by name. The setup file and the credentials are read inside the builder
 * passed to the manager, so problems with either surface there and not when the factory is made.
 */
#include "data/connection_factory.h"

#include <stdexcept>
#include <utility>

#include "ops/setup_file.h"
#include "platform/text/text.h"

namespace data {
namespace fs = std::filesystem;
namespace {

// Firebird without a server opens the database file in this process. PostgreSQL without a server
// is not embedded: it means the local socket and still needs credentials.
bool Embedded(const ConnectionSettings& settings) {
  return settings.driver == ConnectionSettings::kFirebird && settings.server.empty();
}

// A given value wins even for an embedded database; the default applies only there. Otherwise a
// missing value raises an error that names the setting and the server.
std::string Credential(const char* name, const std::optional<std::string>& given, const ConnectionSettings& settings,
                       const char* embedded_default) {
  if (given) return *given;
  if (Embedded(settings)) return embedded_default;
  throw std::runtime_error(std::string(name) + " is not set; the database server " +
                           (settings.server.empty() ? std::string("of the local socket") : settings.server) +
                           " needs it");
}

}  // namespace

DatabaseCredentials DatabaseCredentials::Read(const settings::Reader& reader) {
  DatabaseCredentials credentials;
  credentials.user = reader.Text("QUORVANE_DB_USER");
  credentials.password = reader.Text("QUORVANE_DB_PASSWORD");
  return credentials;
}

DataSettings DataSettings::Read(const settings::Reader& reader) {
  return {
      .credentials = settings::Parsed<DatabaseCredentials>::Of([&] { return DatabaseCredentials::Read(reader); }),
      .max_page_rows = settings::Parsed<std::int64_t>::Of([&]() -> std::int64_t {
        // Without a configured count, the page limit is kDefaultMaxPageRows.
        return reader.Count("QUORVANE_MAX_PAGE", 1).value_or(ConnectionFactory::kDefaultMaxPageRows);
      }),
  };
}

db::ConnectionDefinition PooledDefinition(const ConnectionSettings& settings, const fs::path& setup_folder,
                                          const DatabaseCredentials& credentials) {
  db::ConnectionDefinition definition;
  definition.driver_id = settings.driver;
  definition.server = settings.server;
  // Only PostgreSQL gets a default port, its usual 5432; a blank Firebird port is passed on as it
  // is.
  definition.port = settings.driver == ConnectionSettings::kPostgreSQL && text::IsBlank(settings.port)
                        ? std::string("5432")
                        : settings.port;
  definition.database = settings.database;
  // Relative paths count from the setup file's folder, not from the working directory: with the
  // folder /srv/app, "../db/a.fdb" becomes /srv/db/a.fdb. With a server the name is left alone,
  // since it has meaning on that machine. An empty name stays empty instead of turning into the
  // folder itself.
  if (Embedded(settings) && !definition.database.empty() && fs::path(definition.database).is_relative()) {
    definition.database = (setup_folder / definition.database).lexically_normal().string();
  }
  definition.user_name = Credential("QUORVANE_DB_USER", credentials.user, settings, "SYSDBA");
  definition.password = Credential("QUORVANE_DB_PASSWORD", credentials.password, settings, "");
  definition.character_set = "utf8";
  // The pool holds up to 1000 attachments per definition; idle ones are looked at and expire after 60 s.
  definition.pooled = true;
  definition.pool_maximum_items = 1000;
  definition.pool_cleanup_timeout = std::chrono::milliseconds(60000);
  definition.pool_expire_timeout = std::chrono::milliseconds(60000);
  return definition;
}

Connection::Connection(ConnectionEntry entry, ops::SetupFileLocator setup_file, db::ConnectionManager& manager,
                       std::shared_ptr<const settings::Parsed<DatabaseCredentials>> credentials)
    : entry_(std::move(entry)),
      setup_file_(std::move(setup_file)),
      manager_(manager),
      credentials_(std::move(credentials)) {}

// The definition is ensured while the argument is evaluated, so the name is known to the manager
// before the connection uses it.
std::unique_ptr<db::Connection> Connection::NewConnection() const {
  return std::make_unique<db::Connection>(ConnectionDefName(), manager_);
}

std::string Connection::ConnectionDefName() const {
  manager_.EnsureConnectionDef(entry_.definition_name, [this] {
    // The locator is asked once, so the settings and the folder that relative paths start from
    // belong to the same file.
    const fs::path file = setup_file_();
    return PooledDefinition(ReadSettings(file), file.parent_path(), credentials_->Get());
  });
  return entry_.definition_name;
}

// Goes through the setup file on each call and does not look at the registered definition, so the
// two can differ if the file has changed since.
ConnectionSettings Connection::ConnectionSettings() const {
  return ReadSettings(setup_file_());
}

ConnectionSettings Connection::ReadSettings(const fs::path& file) const {
  const nlohmann::json setup = ops::ReadSetupFile(file);
  // The data:: prefix is needed because the member function ConnectionSettings hides the type of
  // the same name inside this class.
  data::ConnectionSettings settings{ops::SetupText(setup, entry_.server_key, file),
                                    ops::SetupText(setup, entry_.port_key, file),
                                    ops::SetupText(setup, entry_.database_key, file),
                                    {}};
  if (setup.contains(entry_.driver_key)) {
    const std::string driver = ops::SetupText(setup, entry_.driver_key, file);
    // Surrounding blanks are forgiven, but letter case is not: " FB " passes and "fb" raises.
    settings.driver = text::Trim(driver);
    if (settings.driver != ConnectionSettings::kFirebird && settings.driver != ConnectionSettings::kPostgreSQL) {
      throw std::runtime_error("the member \"" + entry_.driver_key + "\" of " + file.string() +
                               " must be \"FB\" or \"PG\"");
    }
  }
  return settings;
}

// The credentials go into a shared pointer that every Connection holds too, so they outlive the
// factory if need be. The manager is held by reference and must outlive both.
ConnectionFactory::ConnectionFactory(ops::SetupFileLocator setup_file, db::ConnectionManager& manager,
                                     settings::Parsed<DatabaseCredentials> credentials, std::int64_t max_page_rows)
    : setup_file_(std::move(setup_file)),
      manager_(manager),
      credentials_(std::make_shared<const settings::Parsed<DatabaseCredentials>>(std::move(credentials))),
      max_page_rows_(max_page_rows) {}

Connection ConnectionFactory::Agendamento() const {
  return Connection(
      {kAgendamentoName, "servidorAgendamento", "portaAgendamento", "bancoAgendamento", "driverAgendamento"},
      setup_file_, manager_, credentials_);
}

// Each distinct name gets a definition of its own over the same setup keys; a blank name falls
// back to kFluxoName.
Connection ConnectionFactory::Fluxo(const std::string& connection_name) const {
  return Connection({text::IsBlank(connection_name) ? kFluxoName : connection_name, "servidorFluxo", "portaFluxo",
                     "bancoFluxo", "driverFluxo"},
                    setup_file_, manager_, credentials_);
}

}  // namespace data
