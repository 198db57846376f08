// The base of every service's data module: one database connection bound to the schedule database's pooled
// definition (registered by the first module created in the process). The connection starts closed and opens
// on first use; the pool makes a module per request cheap.
#pragma once

#include <memory>

#include "data/connection_factory.h"
#include "platform/db/connection.h"

namespace data {

class ProviderConnection {
 public:
  explicit ProviderConnection(const ConnectionFactory& factory);
  virtual ~ProviderConnection() = default;
  ProviderConnection(const ProviderConnection&) = delete;
  ProviderConnection& operator=(const ProviderConnection&) = delete;

 protected:
  db::Connection& Connection() { return *connection_; }

 private:
  std::unique_ptr<db::Connection> connection_;
};

}  // namespace data
