/*
 * Turns deployment settings into typed values, where an unset one leaves the member's default in
 * place. SchedulingSettings::Read holds the scheduler's settings, the manual-run limit and the
 * history retention in separate Parsed values, so an unreadable one stays an error in its own
 * field. That is why SchedulerSettings::Read leaves the manual-run limit out: RunNowPerMinute
 * resolves it later, and puts the default and a log line in place of an error.
 */
#include "scheduling/scheduler_settings.h"

#include <stdexcept>
#include <string>

#include "scheduling/history_retention.h"

namespace scheduling {

SchedulerSettings SchedulerSettings::Read(const settings::Reader& reader) {
  SchedulerSettings settings;
  // The condition asks whether the setting is present, not whether it is on: "off" arrives as an
  // optional holding false and still replaces the default true.
  if (const auto enabled = reader.OnOff("QUORVANE_SCHEDULER")) settings.enabled = *enabled;
  if (const auto url = reader.Text("QUORVANE_PUBLIC_API_URL")) settings.public_api_url = *url;
  if (const auto minutes = reader.Count("QUORVANE_SCHEDULER_CATCHUP_MINUTES")) {
    settings.catchup = std::chrono::minutes(*minutes);
  }
  if (const auto bytes = reader.Count("QUORVANE_CALLBACK_MAX_BODY")) settings.callback_max_body = *bytes;
  if (const auto hosts = reader.Text("QUORVANE_CALLBACK_HOSTS")) {
    try {
      settings.callback_hosts = http::HostAllowList::Parse(*hosts);
    } catch (const std::invalid_argument& error) {
      // Rethrown as the one exception type Read promises, with the setting's name put before the
      // parser's message.
      throw std::runtime_error(std::string("QUORVANE_CALLBACK_HOSTS: ") + error.what());
    }
  }
  if (const auto seconds = reader.Count("QUORVANE_CALLBACK_TIMEOUT_SECONDS", 1)) {
    settings.callback_timeout = std::chrono::seconds(*seconds);
  }
  if (const auto calls = reader.Count("QUORVANE_SCHEDULER_CONCURRENCY", 1)) settings.concurrency = *calls;
  if (const auto seconds = reader.Count("QUORVANE_HOST_HEARTBEAT_SECONDS", 1)) {
    settings.heartbeat = std::chrono::seconds(*seconds);
  }
  return settings;
}

settings::Parsed<std::uint32_t> SchedulerSettings::ReadRunNowPerMinute(const settings::Reader& reader) {
  return settings::Parsed<std::uint32_t>::Of(
      [&] { return reader.Count("QUORVANE_RUN_NOW_PER_MINUTE", 1).value_or(kDefaultRunNowPerMinute); });
}

std::uint32_t SchedulerSettings::RunNowPerMinute(const settings::Parsed<std::uint32_t>& setting,
                                                 const ops::ApplicationLog& log) {
  const std::string* error = setting.Error();
  if (error == nullptr) return setting.Get();
  log.WriteOrStderr("Agendador: " + *error + "; valem " + std::to_string(kDefaultRunNowPerMinute) +
                    " execuções manuais por usuário por minuto");
  return kDefaultRunNowPerMinute;
}

SchedulingSettings SchedulingSettings::Read(const settings::Reader& reader) {
  return {
      .scheduler = settings::Parsed<SchedulerSettings>::Of([&] { return SchedulerSettings::Read(reader); }),
      .run_now_per_minute = SchedulerSettings::ReadRunNowPerMinute(reader),
      .history_retention_days = HistoryRetention::ReadDays(reader),
  };
}

}  // namespace scheduling
