// The scheduler's deployment settings (environment, or NAME_FILE naming a file that holds the value):
//   QUORVANE_SCHEDULER                  "on" (default) or "off" (tests, second replicas)
//   QUORVANE_PUBLIC_API_URL             public API base rewritten to "urlBase" in callback URLs; empty: no rewrite
//   QUORVANE_SCHEDULER_CATCHUP_MINUTES  how far behind the loop catches up minute by minute (default 60)
//   QUORVANE_CALLBACK_MAX_BODY          bytes of an answer kept for the run log (default 1 MiB)
//   QUORVANE_CALLBACK_HOSTS             the hosts callbacks may reach (see http::HostAllowList); unset: any host
//   QUORVANE_CALLBACK_TIMEOUT_SECONDS   a callback's read limit (default 30); each transfer's deadline is ten times it
//   QUORVANE_SCHEDULER_CONCURRENCY      calls in flight at once (default 256; 1 calls one after another)
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/http/host_allow_list.h"

namespace scheduling {

struct SchedulerSettings {
  bool enabled = true;
  std::string public_api_url;
  std::chrono::minutes catchup{60};
  std::size_t callback_max_body = 1024 * 1024;
  std::optional<http::HostAllowList> callback_hosts;
  std::chrono::seconds callback_timeout{30};
  std::size_t concurrency = 256;

  // Throws std::runtime_error naming the setting when a value is not one of the accepted forms: "on"/"off", a
  // whole number (of minutes, of bytes, of seconds or calls, at least 1) below 2^32, or a host list whose entries are
  // all valid (the message names the first invalid entry).
  static SchedulerSettings FromEnvironment();
};

}  // namespace scheduling
