// The URLs under which the platform's services reach each other, built from the two base URLs of the setup file:
// "urlBase" (internal, the installation's own network) and "urlBaseExterna" (how the services are reached from
// outside). Nothing is cached: every call reads the setup file anew, so an edit takes effect with the next call.
// The service always runs as a module of the web server, so every URL comes from the setup file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ops/setup_file.h"
#include "platform/web/origin_policy.h"

namespace ops {

class BaseURL {
 public:
  explicit BaseURL(SetupFileLocator setup_file = ModuleSetupFile());

  // "urlBase" and "urlBaseExterna", each ending in "/"; a missing or null member gives "/". Throws
  // std::runtime_error "<path> not found" without the setup file, and when it is not a JSON object.
  std::string GetBaseURLInterna() const;
  std::string GetBaseURLExterna() const;

  // The selected base followed by "api/auth/" and "api/agendamentos/". `force_use_config` asks for the configured
  // form also outside a web server; inside one, where this service always runs, it changes nothing.
  std::string Auth(bool interno, bool force_use_config = false) const;
  std::string Agendamento(bool interno, bool force_use_config = false) const;

 private:
  std::string GetBaseURL(bool interno) const;
  std::string ReadSetupValue(const char* key) const;

  SetupFileLocator setup_file_;
};

// The policy of this deployment: the list of QUORVANE_CORS_ORIGINS (`origins`, OpsSettings::cors_origins) when it
// is set, otherwise the origins of "urlBase" and "urlBaseExterna", which throws as BaseURL does without a setup file.
std::shared_ptr<const web::OriginPolicy> DeploymentOriginPolicy(const BaseURL& base_url,
                                                                const std::optional<std::string>& origins);

}  // namespace ops
