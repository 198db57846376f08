// The metrics route for a Prometheus scraper. A scraper cannot renew user tokens, so the route is left out of the
// token check and asks for a static secret of its own instead, sent as "Authorization: Bearer <secret>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/connection_manager.h"
#include "platform/metrics/metrics.h"
#include "platform/settings/reader.h"
#include "platform/web/app.h"

namespace ops {

// The scraper's secret: QUORVANE_METRICS_TOKEN, or QUORVANE_METRICS_TOKEN_FILE naming a file that holds it;
// nullopt when neither is set or the secret is empty, and the service then has no metrics route. Never logged.
// Throws as settings::Reader::Text does.
std::optional<std::string> MetricsToken(const settings::Reader& reader);

class MetricsController {
 public:
  // GET <name>: every metric of `registry` in Prometheus's text format, the pools' connections in use of
  // `connections` read at that moment. A request without the secret, or with another one, is answered 401.
  // `registry` and `connections` outlive the app's routes.
  static void Registry(web::App& app, std::string_view name, metrics::Registry& registry,
                       const db::ConnectionManager& connections, std::string secret);
};

}  // namespace ops
