#include "scheduling/scheduler_settings.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "ops/deployment_setting.h"

namespace scheduling {
namespace {

std::uint32_t ReadCount(const char* name, const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw std::runtime_error(std::string(name) + " must be a whole number");
  }
  return value;
}

}  // namespace

SchedulerSettings SchedulerSettings::FromEnvironment() {
  SchedulerSettings settings;
  if (const auto mode = ops::DeploymentSetting("QUORVANE_SCHEDULER")) {
    if (*mode != "on" && *mode != "off") throw std::runtime_error("QUORVANE_SCHEDULER must be on or off");
    settings.enabled = *mode == "on";
  }
  if (const auto url = ops::DeploymentSetting("QUORVANE_PUBLIC_API_URL")) settings.public_api_url = *url;
  if (const auto minutes = ops::DeploymentSetting("QUORVANE_SCHEDULER_CATCHUP_MINUTES")) {
    settings.catchup = std::chrono::minutes(ReadCount("QUORVANE_SCHEDULER_CATCHUP_MINUTES", *minutes));
  }
  if (const auto bytes = ops::DeploymentSetting("QUORVANE_CALLBACK_MAX_BODY")) {
    settings.callback_max_body = ReadCount("QUORVANE_CALLBACK_MAX_BODY", *bytes);
  }
  if (const auto hosts = ops::DeploymentSetting("QUORVANE_CALLBACK_HOSTS")) {
    try {
      settings.callback_hosts = http::HostAllowList::Parse(*hosts);
    } catch (const std::invalid_argument& error) {
      throw std::runtime_error(std::string("QUORVANE_CALLBACK_HOSTS: ") + error.what());
    }
  }
  if (const auto seconds = ops::DeploymentSetting("QUORVANE_CALLBACK_TIMEOUT_SECONDS")) {
    const std::uint32_t value = ReadCount("QUORVANE_CALLBACK_TIMEOUT_SECONDS", *seconds);
    if (value < 1) throw std::runtime_error("QUORVANE_CALLBACK_TIMEOUT_SECONDS must be at least 1");
    settings.callback_timeout = std::chrono::seconds(value);
  }
  return settings;
}

}  // namespace scheduling
