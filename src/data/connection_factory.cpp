#include "data/connection_factory.h"

#include <stdexcept>

#include "ops/deployment_setting.h"
#include "ops/setup_file.h"
#include "platform/db/connection_definition.h"
#include "platform/text/text.h"

namespace data {
namespace fs = std::filesystem;
namespace {

std::string Credential(const char* name, const ConnectionSettings& settings, const char* embedded_default) {
  if (auto value = ops::DeploymentSetting(name)) return *value;
  if (settings.server.empty()) return embedded_default;
  throw std::runtime_error(std::string(name) + " is not set; the database server " + settings.server + " needs it");
}

}  // namespace

std::vector<std::string> DefinitionParameters(const ConnectionSettings& settings, const fs::path& setup_folder) {
  std::string database = settings.database;
  if (settings.server.empty() && !database.empty() && fs::path(database).is_relative()) {
    database = (setup_folder / database).lexically_normal().string();
  }
  // The pool holds up to 1000 attachments per definition; idle ones are looked at and expire after 60 s.
  return {
      "DriverID=FB",
      "Server=" + settings.server,
      "Port=" + settings.port,
      "Database=" + database,
      "User_Name=" + Credential("QUORVANE_DB_USER", settings, "SYSDBA"),
      "Password=" + Credential("QUORVANE_DB_PASSWORD", settings, ""),
      "Pooled=True",
      "POOL_MaximumItems=1000",
      "POOL_CleanupTimeout=60000",
      "POOL_ExpireTimeout=60000",
      "Protocol=TCPIP",
      "CharacterSet=utf8",
  };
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
  return {ops::SetupText(setup, entry_.server_key, file),
          ops::SetupText(setup, entry_.port_key, file),
          ops::SetupText(setup, entry_.database_key, file),
          {}};
}

std::int64_t MaxPageRowsSetting() {
  return ops::DeploymentCount("QUORVANE_MAX_PAGE", 1).value_or(ConnectionFactory::kDefaultMaxPageRows);
}

ConnectionFactory::ConnectionFactory(ops::SetupFileLocator setup_file, db::ConnectionManager& manager,
                                     std::int64_t max_page_rows)
    : setup_file_(std::move(setup_file)), manager_(manager), max_page_rows_(max_page_rows) {}

Connection ConnectionFactory::Agendamento() const {
  return Connection({kAgendamentoName, "servidorAgendamento", "portaAgendamento", "bancoAgendamento"}, setup_file_,
                    manager_);
}

Connection ConnectionFactory::Fluxo(const std::string& connection_name) const {
  return Connection(
      {text::IsBlank(connection_name) ? kFluxoName : connection_name, "servidorFluxo", "portaFluxo", "bancoFluxo"},
      setup_file_, manager_);
}

}  // namespace data
