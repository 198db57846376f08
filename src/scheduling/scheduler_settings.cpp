#include "scheduling/scheduler_settings.h"

#include <stdexcept>
#include <string>

#include "ops/deployment_setting.h"

namespace scheduling {
SchedulerSettings SchedulerSettings::FromEnvironment() {
  SchedulerSettings settings;
  if (const auto mode = ops::DeploymentSetting("QUORVANE_SCHEDULER")) {
    if (*mode != "on" && *mode != "off") throw std::runtime_error("QUORVANE_SCHEDULER must be on or off");
    settings.enabled = *mode == "on";
  }
  if (const auto url = ops::DeploymentSetting("QUORVANE_PUBLIC_API_URL")) settings.public_api_url = *url;
  if (const auto minutes = ops::DeploymentCount("QUORVANE_SCHEDULER_CATCHUP_MINUTES")) {
    settings.catchup = std::chrono::minutes(*minutes);
  }
  if (const auto bytes = ops::DeploymentCount("QUORVANE_CALLBACK_MAX_BODY")) settings.callback_max_body = *bytes;
  if (const auto hosts = ops::DeploymentSetting("QUORVANE_CALLBACK_HOSTS")) {
    try {
      settings.callback_hosts = http::HostAllowList::Parse(*hosts);
    } catch (const std::invalid_argument& error) {
      throw std::runtime_error(std::string("QUORVANE_CALLBACK_HOSTS: ") + error.what());
    }
  }
  if (const auto seconds = ops::DeploymentCount("QUORVANE_CALLBACK_TIMEOUT_SECONDS", 1)) {
    settings.callback_timeout = std::chrono::seconds(*seconds);
  }
  if (const auto calls = ops::DeploymentCount("QUORVANE_SCHEDULER_CONCURRENCY", 1)) settings.concurrency = *calls;
  return settings;
}

std::uint32_t SchedulerSettings::RunNowPerMinute(const ops::ApplicationLog& log) {
  try {
    return ops::DeploymentCount("QUORVANE_RUN_NOW_PER_MINUTE", 1).value_or(kDefaultRunNowPerMinute);
  } catch (const std::exception& error) {
    log.WriteOrStderr("Agendador: " + std::string(error.what()) + "; valem " + std::to_string(kDefaultRunNowPerMinute) +
                      " execuções manuais por usuário por minuto");
    return kDefaultRunNowPerMinute;
  }
}

}  // namespace scheduling
