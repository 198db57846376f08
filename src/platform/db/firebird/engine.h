// The Firebird engine on the client's OO API, as the engine factory reaches it. The client's headers stay in this
// folder's .cpp files.
#pragma once

#include <memory>

#include "platform/db/connection_definition.h"
#include "platform/db/engine.h"

namespace db::firebird {

// Attaches to the definition's database; the embedded engine is forced when the definition has no server.
std::unique_ptr<db::Session> OpenSession(const ConnectionDefinition& definition);
// Creates the database file (the definition's character set, UTF8 by default, and dialect) and detaches.
void CreateDatabase(const ConnectionDefinition& definition);
const db::Dialect& SqlDialect();

}  // namespace db::firebird
