// The deployment settings of the operations layer, read once when the module loads and handed to the steps that use
// them. A value that cannot be read fails the step that uses it, with the reading's message.
#pragma once

#include <optional>
#include <string>

#include "ops/module_layout.h"
#include "platform/settings/parsed.h"
#include "platform/settings/reader.h"

namespace ops {

struct OpsSettings {
  settings::Parsed<LayoutOverrides> layout;                    // QUORVANE_LOG_DIR, _TEMP_DIR, _SETUP_FILE
  settings::Parsed<std::optional<std::string>> cors_origins;   // QUORVANE_CORS_ORIGINS, see DeploymentOriginPolicy
  settings::Parsed<std::optional<std::string>> metrics_token;  // see MetricsToken
  settings::Parsed<std::string> anonymous_user;                // see AnonymousAccess::AnonymousUser

  static OpsSettings Read(const settings::Reader& reader);
};

}  // namespace ops
