#include "data/connection_factory.h"

#include <stdexcept>

#include "ops/deployment_setting.h"
#include "ops/setup_file.h"
#include "platform/db/connection_definition.h"
#include "platform/text/text.h"

namespace data {
namespace fs = std::filesystem;
namespace {

bool Embedded(const ConnectionSettings& settings) {
  return settings.driver == ConnectionSettings::kFirebird && settings.server.empty();
}

std::string Credential(const char* name, const ConnectionSettings& settings, const char* embedded_default) {
  if (auto value = ops::DeploymentSetting(name)) return *value;
  if (Embedded(settings)) return embedded_default;
  throw std::runtime_error(std::string(name) + " is not set; the database server " +
                           (settings.server.empty() ? std::string("of the local socket") : settings.server) +
                           " needs it");
}

}  // namespace

std::vector<std::string> DefinitionParameters(const ConnectionSettings& settings, const fs::path& setup_folder) {
  const bool postgresql = settings.driver == ConnectionSettings::kPostgreSQL;
  std::string database = settings.database;
  if (Embedded(settings) && !database.empty() && fs::path(database).is_relative()) {
    database = (setup_folder / database).lexically_normal().string();
  }
  // The pool holds up to 1000 attachments per definition; idle ones are looked at and expire after 60 s.
  std::vector<std::string> lines{
      "DriverID=" + settings.driver,
      "Server=" + settings.server,
      "Port=" + (postgresql && text::IsBlank(settings.port) ? std::string("5432") : settings.port),
      "Database=" + database,
      "User_Name=" + Credential("QUORVANE_DB_USER", settings, "SYSDBA"),
      "Password=" + Credential("QUORVANE_DB_PASSWORD", settings, ""),
      "Pooled=True",
      "POOL_MaximumItems=1000",
      "POOL_CleanupTimeout=60000",
      "POOL_ExpireTimeout=60000",
  };
  // Whether Firebird goes over TCP is decided by the server alone; PostgreSQL has no such setting.
  if (!postgresql) lines.emplace_back("Protocol=TCPIP");
  lines.emplace_back("CharacterSet=utf8");
  return lines;
}

Connection::Connection(ConnectionEntry entry, ops::SetupFileLocator setup_file, db::ConnectionManager& manager)
    : entry_(std::move(entry)), setup_file_(std::move(setup_file)), manager_(manager) {}

std::unique_ptr<db::Connection> Connection::NewConnection() const {
  return std::make_unique<db::Connection>(ConnectionDefName(), manager_);
}

std::string Connection::ConnectionDefName() const {
  manager_.EnsureConnectionDef(entry_.definition_name, [this] {
    const fs::path file = setup_file_();
    return db::ConnectionDefinition::FromParameters(DefinitionParameters(ReadSettings(file), file.parent_path()));
  });
  return entry_.definition_name;
}

ConnectionSettings Connection::ConnectionSettings() const {
  return ReadSettings(setup_file_());
}

ConnectionSettings Connection::ReadSettings(const fs::path& file) const {
  const nlohmann::json setup = ops::ReadSetupFile(file);
  data::ConnectionSettings settings{ops::SetupText(setup, entry_.server_key, file),
                                    ops::SetupText(setup, entry_.port_key, file),
                                    ops::SetupText(setup, entry_.database_key, file),
                                    {}};
  if (setup.contains(entry_.driver_key)) {
    const std::string driver = ops::SetupText(setup, entry_.driver_key, file);
    settings.driver = text::Trim(driver);
    if (settings.driver != ConnectionSettings::kFirebird && settings.driver != ConnectionSettings::kPostgreSQL) {
      throw std::runtime_error("the member \"" + entry_.driver_key + "\" of " + file.string() +
                               " must be \"FB\" or \"PG\"");
    }
  }
  return settings;
}

std::int64_t MaxPageRowsSetting() {
  return ops::DeploymentCount("QUORVANE_MAX_PAGE", 1).value_or(ConnectionFactory::kDefaultMaxPageRows);
}

ConnectionFactory::ConnectionFactory(ops::SetupFileLocator setup_file, db::ConnectionManager& manager,
                                     std::int64_t max_page_rows)
    : setup_file_(std::move(setup_file)), manager_(manager), max_page_rows_(max_page_rows) {}

Connection ConnectionFactory::Agendamento() const {
  return Connection(
      {kAgendamentoName, "servidorAgendamento", "portaAgendamento", "bancoAgendamento", "driverAgendamento"},
      setup_file_, manager_);
}

Connection ConnectionFactory::Fluxo(const std::string& connection_name) const {
  return Connection({text::IsBlank(connection_name) ? kFluxoName : connection_name, "servidorFluxo", "portaFluxo",
                     "bancoFluxo", "driverFluxo"},
                    setup_file_, manager_);
}

}  // namespace data
