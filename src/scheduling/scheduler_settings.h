// The scheduler's deployment settings (environment, or NAME_FILE naming a file that holds the value):
//   QUORVANE_SCHEDULER                  "on" (default) or "off" (tests, second replicas)
//   QUORVANE_PUBLIC_API_URL             public API base rewritten to "urlBase" in callback URLs; empty: no rewrite
//   QUORVANE_SCHEDULER_CATCHUP_MINUTES  how far behind the loop catches up minute by minute (default 60)
//   QUORVANE_CALLBACK_MAX_BODY          bytes of an answer kept for the run log (default 1 MiB)
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace scheduling {

struct SchedulerSettings {
  bool enabled = true;
  std::string public_api_url;
  std::chrono::minutes catchup{60};
  std::size_t callback_max_body = 1024 * 1024;

  // Throws std::runtime_error naming the setting when a value is not one of the accepted forms: "on"/"off", or a
  // whole number (of minutes, of bytes) below 2^32.
  static SchedulerSettings FromEnvironment();
};

}  // namespace scheduling
