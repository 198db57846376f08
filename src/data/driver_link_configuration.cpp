#include "data/driver_link_configuration.h"

#include <dlfcn.h>
#include <firebird/Interface.h>

namespace data {
namespace fs = std::filesystem;

DriverLinkConfiguration::DriverLinkConfiguration(const fs::path& module_folder) {
  std::error_code error;
  const fs::path candidate = module_folder / kClientLibraryName;
  if (fs::is_regular_file(candidate, error)) module_client_ = fs::weakly_canonical(candidate, error);

  // The library that defines the client's entry point is the one every call of the data-access layer goes to.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&Firebird::fb_get_master_interface), &info) != 0 &&
      info.dli_fname != nullptr) {
    loaded_client_ = fs::weakly_canonical(info.dli_fname, error);
  }
}

}  // namespace data
