// The Firebird engine on the client's OO API, as the engine factory reaches it. The client's headers stay in this
// folder's .cpp files.
#pragma once

#include <memory>

#include "platform/db/connection_definition.h"
#include "platform/db/engine.h"
#include "platform/db/generator.h"

namespace db::firebird {

// Attaches to the definition's database; the embedded engine is forced when the definition has no server.
std::unique_ptr<db::Session> OpenSession(const ConnectionDefinition& definition);
// Creates the database file (the definition's character set, UTF8 by default, and dialect) and detaches.
void CreateDatabase(const ConnectionDefinition& definition);
const db::Dialect& SqlDialect();
// The engine's key generator on `connection`.
std::unique_ptr<db::Generator> NewGenerator(db::Connection& connection);
// On SIGINT and SIGTERM the client shuts its whole engine down on a thread of its own, plug-ins unloaded included,
// while the process may still be using it. With `keep` it turns such a shutdown down (the process stops in its own
// order, and the client shuts down at exit); without, it stops doing so. Throws std::runtime_error when the client
// refuses.
void KeepStopSignalsForProcess(bool keep);

}  // namespace db::firebird
