// The scheduler's deployment settings (NAME, or NAME_FILE naming a file that holds the value), read when the module
// loads:
//   QUORVANE_SCHEDULER                  "on" (default) or "off" (tests, second replicas)
//   QUORVANE_PUBLIC_API_URL             public API base rewritten to "urlBase" in callback URLs; empty: no rewrite
//   QUORVANE_SCHEDULER_CATCHUP_MINUTES  how far behind the loop catches up minute by minute (default 60)
//   QUORVANE_CALLBACK_MAX_BODY          bytes of an answer kept for the run log (default 1 MiB)
//   QUORVANE_CALLBACK_HOSTS             the hosts callbacks may reach (see http::HostAllowList); unset: any host
//   QUORVANE_CALLBACK_TIMEOUT_SECONDS   a callback's read limit (default 30); each transfer's deadline is ten times it
//   QUORVANE_SCHEDULER_CONCURRENCY      calls in flight at once (default 256; 1 calls one after another)
//   QUORVANE_HOST_HEARTBEAT_SECONDS     how often this host writes its heartbeat (default 10); a host silent for three
//                                       periods is dead and its open claims are settled
//   QUORVANE_RUN_NOW_PER_MINUTE         runs each user may ask over the API per minute, all hosts together
//                                       (default 30; see RunNowPerMinute)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ops/application_log.h"
#include "platform/http/host_allow_list.h"
#include "platform/settings/parsed.h"
#include "platform/settings/reader.h"

namespace scheduling {

struct SchedulerSettings {
  bool enabled = true;
  std::string public_api_url;
  std::chrono::minutes catchup{60};
  std::size_t callback_max_body = 1024 * 1024;
  std::optional<http::HostAllowList> callback_hosts;
  std::chrono::seconds callback_timeout{30};
  std::size_t concurrency = 256;
  std::chrono::seconds heartbeat{10};
  std::uint32_t run_now_per_minute = kDefaultRunNowPerMinute;

  static constexpr std::uint32_t kDefaultRunNowPerMinute = 30;

  // Throws std::runtime_error naming the setting when a value is not one of the accepted forms: "on"/"off", a
  // whole number (of minutes, of bytes, of seconds or calls, at least 1) below 2^32, or a host list whose entries are
  // all valid (the message names the first invalid entry).
  // run_now_per_minute keeps its default: see RunNowPerMinute.
  static SchedulerSettings Read(const settings::Reader& reader);

  // QUORVANE_RUN_NOW_PER_MINUTE (or its _FILE form): a whole number >= 1; unset gives kDefaultRunNowPerMinute.
  static settings::Parsed<std::uint32_t> ReadRunNowPerMinute(const settings::Reader& reader);
  // The limit `setting` holds, or kDefaultRunNowPerMinute when it could not be read, with one line in `log` naming
  // the setting. A wrong limit of a test tool is no reason to keep the scheduler from starting.
  static std::uint32_t RunNowPerMinute(const settings::Parsed<std::uint32_t>& setting, const ops::ApplicationLog& log);
};

// What the module hands the scheduler and the history upkeep, read when it loads.
struct SchedulingSettings {
  settings::Parsed<SchedulerSettings> scheduler;       // a value that cannot be read keeps the scheduler from starting
  settings::Parsed<std::uint32_t> run_now_per_minute;  // see SchedulerSettings::RunNowPerMinute
  settings::Parsed<std::uint32_t> history_retention_days;  // see HistoryRetention::DaysSetting

  static SchedulingSettings Read(const settings::Reader& reader);
};

}  // namespace scheduling
