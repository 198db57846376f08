#include "platform/db/postgresql/engine.h"

namespace db::postgresql {

// libpq never installs handlers for SIGINT or SIGTERM (it only blocks SIGPIPE around its own writes), so the
// process's stop signals are already the process's own.
void KeepStopSignalsForProcess(bool) {}

}  // namespace db::postgresql
