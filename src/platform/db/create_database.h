// Creates an empty database for a definition (UTF8, dialect 3, page size 8192): for tests and set-up tools.
#pragma once

#include "platform/db/connection_definition.h"

namespace db {

void CreateDatabase(const ConnectionDefinition& definition);

}  // namespace db
