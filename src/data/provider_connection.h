// The base of every service's data module: one database connection bound to the schedule database's pooled
// definition (registered by the first module created in the process). The connection starts closed and opens
// on first use; the pool makes a module per request cheap.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "data/connection_factory.h"
#include "platform/db/connection.h"

namespace data {

class ProviderConnection {
 public:
  explicit ProviderConnection(const ConnectionFactory& factory);
  virtual ~ProviderConnection() = default;
  ProviderConnection(const ProviderConnection&) = delete;
  ProviderConnection& operator=(const ProviderConnection&) = delete;

  // Hooks for modules that run a process from a JSON file; here they answer null and do nothing.
  virtual nlohmann::json StartProcessJsonFile(const std::string& user_name);
  virtual void EndProcess(const std::string& user_name, const std::string& error_message);

  // A file path and a process number for derived modules; empty and 0 here.
  const std::string& Path() const { return path_; }
  std::int64_t IdProcesso() const { return id_processo_; }

 protected:
  db::Connection& Connection() { return *connection_; }

 private:
  std::string path_;
  std::int64_t id_processo_ = 0;
  std::unique_ptr<db::Connection> connection_;
};

}  // namespace data
