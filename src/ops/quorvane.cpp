/*
 * Builds the status document of the running module. Its name, version and start time are turned
 * into text once, at construction, so GetStatus only assembles them and repeated calls give the
 * same answer.
 */
#include "ops/quorvane.h"

#include <filesystem>

#include "ops/io_utils.h"
#include "platform/clock/format.h"

namespace ops {

Quorvane::Quorvane(std::string server, std::string version, const clocks::Clock& clock)
    : server_(std::move(server)), version_(std::move(version)), started_(clocks::FormatDateTime(clock.Now())) {}

Quorvane Quorvane::ForModule() {
  return Quorvane(std::filesystem::path(IOUtils::GetApplicationName()).filename(), IOUtils::ModuleVersion(),
                  clocks::RealClock());
}

nlohmann::ordered_json Quorvane::GetStatus() const {
  return {{"server", server_},
          {"serverStatus", "online"},
          {"serverVersion", version_},
          {"serverStarted", started_},
          {"companyName", kCompanyName}};
}

}  // namespace ops
