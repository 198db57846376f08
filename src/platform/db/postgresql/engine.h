// The PostgreSQL engine on libpq, as the engine factory reaches it. libpq's headers stay in this folder's .cpp
// files.
#pragma once

#include <memory>

#include "platform/db/connection_definition.h"
#include "platform/db/engine.h"
#include "platform/db/generator.h"

namespace db::postgresql {

// Connects to the definition's database on `server` (a host name or address; a folder starting with "/" is the
// folder of the server's Unix socket; empty: libpq's default local socket) and `port` (5432 when blank). There is
// no embedded PostgreSQL: an empty server only means the local socket.
std::unique_ptr<db::Session> OpenSession(const ConnectionDefinition& definition);
// Creates the definition's database (UTF8) from the `postgres` database of the same server.
void CreateDatabase(const ConnectionDefinition& definition);
const db::Dialect& SqlDialect();
// The engine's key generator on `connection`.
std::unique_ptr<db::Generator> NewGenerator(db::Connection& connection);
// libpq installs no signal handlers, so there is nothing to keep from the process: does nothing.
void KeepStopSignalsForProcess(bool keep);

}  // namespace db::postgresql
