// Which Firebird client library the process uses. The service module is linked with RUNPATH $ORIGIN, so a
// libfbclient.so.2 placed beside the module is the one the dynamic loader picks (its own dependencies are then
// looked for there too); without one, the system's client is used. Start-up creates this object to record the
// choice and releases it when its remaining steps have run.
#pragma once

#include <filesystem>

namespace data {

class DriverLinkConfiguration {
 public:
  // The library the module would load from its own folder.
  static constexpr const char* kClientLibraryName = "libfbclient.so.2";

  explicit DriverLinkConfiguration(const std::filesystem::path& module_folder);

  // True when a client library lies in the module's folder (the case in which a driver link would be made).
  bool HasModuleClient() const { return !module_client_.empty(); }
  // That library's path; empty when there is none.
  const std::filesystem::path& ModuleClient() const { return module_client_; }
  // The file of the client library actually loaded in this process, as the dynamic loader resolved it.
  const std::filesystem::path& LoadedClient() const { return loaded_client_; }

 private:
  std::filesystem::path module_client_;
  std::filesystem::path loaded_client_;
};

}  // namespace data
