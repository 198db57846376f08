#include <firebird/Interface.h>

#include <stdexcept>

#include "platform/db/firebird/engine.h"

namespace db::firebird {
namespace {

// Turns down the shutdown that the client starts by itself on SIGINT or SIGTERM; every other reason (the exit of
// the process, an explicit fb_shutdown) goes ahead.
int RefuseSignalShutdown(const int reason, const int, void*) {
  return reason == fb_shutrsn_signal ? 1 : 0;
}

}  // namespace

void KeepStopSignalsForProcess(bool keep) {
  ISC_STATUS_ARRAY status{};
  // A mask of 0 switches the registered callback off: the client keeps a pointer to it for the life of the process,
  // and once the module is unloaded the function is gone, so it must never be called again.
  if (fb_shutdown_callback(status, &RefuseSignalShutdown, keep ? fb_shut_confirmation : 0, nullptr) != 0) {
    throw std::runtime_error("the Firebird client refused the shutdown callback");
  }
}

}  // namespace db::firebird
