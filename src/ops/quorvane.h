// The running module's status for the health route: name, version and the moment it was loaded.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/clock/clock.h"

namespace ops {

class Quorvane {
 public:
  static constexpr const char* kCompanyName = "Quorvane S/C Software";

  // server: the module's file name; version: its file version; the start is the clock's time now.
  Quorvane(std::string server, std::string version, const clocks::Clock& clock);

  // The running module's status: its file name and version, started now (the module creates it when it loads).
  static Quorvane ForModule();

  // {"server", "serverStatus": "online", "serverVersion", "serverStarted", "companyName"}, in this order.
  nlohmann::ordered_json GetStatus() const;

 private:
  std::string server_;
  std::string version_;
  std::string started_;  // "dd/mm/yyyy hh:nn:ss", local time
};

}  // namespace ops
