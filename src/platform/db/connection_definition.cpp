/*
 * Builds the attach target; without a port it is "server:database", as in "db:/data/a.fdb".
 */
#include "platform/db/connection_definition.h"

namespace db {

std::string ConnectionDefinition::ConnectionString() const {
  if (Embedded()) return database;
  return port.empty() ? server + ":" + database : server + "/" + port + ":" + database;
}

}  // namespace db
