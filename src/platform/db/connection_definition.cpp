#include "platform/db/connection_definition.h"

#include <charconv>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/db/database_error.h"
#include "platform/db/sql_scanner.h"

namespace db {
namespace {

long long ReadNumber(std::string_view key, std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) {
    throw DatabaseError(ErrorKind::kOther, "connection parameter " + std::string(key) + " is not a number");
  }
  return value;
}

bool ReadBoolean(std::string_view key, std::string_view text) {
  if (NamesEqual(text, "True") || text == "1") return true;
  if (NamesEqual(text, "False") || text == "0") return false;
  throw DatabaseError(ErrorKind::kOther, "connection parameter " + std::string(key) + " is not True or False");
}

}  // namespace

ConnectionDefinition ConnectionDefinition::FromParameters(const std::vector<std::string>& lines) {
  ConnectionDefinition definition;
  using Setter = std::function<void(std::string_view, std::string_view)>;
  const std::pair<std::string_view, Setter> setters[] = {
      {"DriverID", [&](auto, auto v) { definition.driver_id = v; }},
      {"Server", [&](auto, auto v) { definition.server = v; }},
      {"Port", [&](auto, auto v) { definition.port = v; }},
      {"Database", [&](auto, auto v) { definition.database = v; }},
      {"User_Name", [&](auto, auto v) { definition.user_name = v; }},
      {"Password", [&](auto, auto v) { definition.password = v; }},
      {"CharacterSet", [&](auto, auto v) { definition.character_set = v; }},
      {"Protocol", [&](auto, auto v) { definition.protocol = v; }},
      {"SQLDialect", [&](auto k, auto v) { definition.sql_dialect = static_cast<int>(ReadNumber(k, v)); }},
      {"Pooled", [&](auto k, auto v) { definition.pooled = ReadBoolean(k, v); }},
      {"POOL_MaximumItems",
       [&](auto k, auto v) { definition.pool_maximum_items = static_cast<int>(ReadNumber(k, v)); }},
      {"POOL_CleanupTimeout",
       [&](auto k, auto v) { definition.pool_cleanup_timeout = std::chrono::milliseconds(ReadNumber(k, v)); }},
      {"POOL_ExpireTimeout",
       [&](auto k, auto v) { definition.pool_expire_timeout = std::chrono::milliseconds(ReadNumber(k, v)); }},
      {"POOL_WaitTimeout",
       [&](auto k, auto v) { definition.pool_wait_timeout = std::chrono::milliseconds(ReadNumber(k, v)); }},
      {"LockTimeout", [&](auto k, auto v) { definition.lock_timeout = std::chrono::seconds(ReadNumber(k, v)); }},
  };
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    const std::string_view key = std::string_view(line).substr(0, equals);
    const std::string_view value =
        equals == std::string::npos ? std::string_view() : std::string_view(line).substr(equals + 1);
    bool known = false;
    for (const auto& [name, setter] : setters) {
      if (NamesEqual(name, key)) {
        setter(name, value);
        known = true;
        break;
      }
    }
    if (!known) throw DatabaseError(ErrorKind::kOther, "unknown connection parameter " + std::string(key));
  }
  return definition;
}

std::string ConnectionDefinition::ConnectionString() const {
  if (Embedded()) return database;
  return port.empty() ? server + ":" + database : server + "/" + port + ":" + database;
}

}  // namespace db
