// The database credentials of this process's environment (QUORVANE_DB_USER, QUORVANE_DB_PASSWORD or their _FILE
// forms, which scripts/test.sh sets for the runs on a database server), read as the module reads them when it loads.
#pragma once

#include "data/connection_factory.h"
#include "platform/settings/reader.h"

namespace support {

inline data::DatabaseCredentials DeploymentCredentials() {
  return data::DatabaseCredentials::Read(settings::Reader::Process());
}

}  // namespace support
