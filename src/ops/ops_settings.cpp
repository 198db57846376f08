/*
 * Gathers the deployment settings into one value, with each reading in a lambda of its own under
 * Parsed, so that a failed reading stays with its member and the others remain usable.
 */
#include "ops/ops_settings.h"

#include "ops/anonymous_access.h"
#include "ops/metrics_controller.h"

namespace ops {

OpsSettings OpsSettings::Read(const settings::Reader& reader) {
  using settings::Parsed;
  return {
      .layout = Parsed<LayoutOverrides>::Of([&] { return LayoutOverrides::Read(reader); }),
      .cors_origins = Parsed<std::optional<std::string>>::Of([&] { return reader.Text("QUORVANE_CORS_ORIGINS"); }),
      .metrics_token = Parsed<std::optional<std::string>>::Of([&] { return MetricsToken(reader); }),
      .anonymous_user = Parsed<std::string>::Of([&] { return AnonymousAccess::AnonymousUser(reader); }),
  };
}

}  // namespace ops
