#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "ops/io_utils.h"
#include "ops/module_layout.h"
#include "ops/setup_file.h"
#include "platform/text/text.h"

namespace ops {
namespace {

// Any object of this library locates it: inside agendamento.so it lies in the .so, in a test executable that
// links ops statically it lies in the executable.
const char kModuleAnchor = 0;

// The overrides the module gave when it loaded; requests and background threads read them.
struct GivenOverrides {
  std::mutex mutex;
  LayoutOverrides overrides;
};

GivenOverrides& Given() {
  static GivenOverrides given;
  return given;
}

ModuleLayout CurrentLayout() {
  GivenOverrides& given = Given();
  const std::lock_guard lock(given.mutex);
  return MakeModuleLayout(IOUtils::GetApplicationName(), given.overrides);
}

std::string Folder(const std::string& folder, bool create_if_not_exists) {
  if (create_if_not_exists) std::filesystem::create_directory(folder);
  return folder;
}

}  // namespace

void IOUtils::UseLayoutOverrides(LayoutOverrides overrides) {
  GivenOverrides& given = Given();
  const std::lock_guard lock(given.mutex);
  given.overrides = std::move(overrides);
}

std::string IOUtils::GetApplicationName() {
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(&kModuleAnchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
    throw std::runtime_error("the module file cannot be located");
  }
  // The main program's link map has no name; the kernel knows its file.
  if (map->l_name == nullptr || map->l_name[0] == '\0') return std::filesystem::read_symlink("/proc/self/exe");
  return std::filesystem::absolute(map->l_name).lexically_normal();
}

std::string IOUtils::GetApplicationPath() {
  return CurrentLayout().module_folder;
}

std::string IOUtils::GetApplicationLogDirectory(bool create_if_not_exists) {
  return Folder(CurrentLayout().log_folder, create_if_not_exists);
}

std::string IOUtils::GetApplicationTempDirectory(bool create_if_not_exists) {
  return Folder(CurrentLayout().temp_folder, create_if_not_exists);
}

std::string IOUtils::GetTempDirectory() {
  return text::WithTrailingSlash(std::filesystem::temp_directory_path());
}

std::string IOUtils::GetSetupDirectory() {
  static std::once_flag once;
  static std::string setup_file;
  std::call_once(once, [] { setup_file = CurrentLayout().setup_file; });
  return setup_file;
}

std::string IOUtils::GetWebExtensionDirectory() {
  const std::string file = GetSetupDirectory();
  const auto setup = ReadSetupFile(file);
  const auto member = setup.find("diretorioWebextension");
  const bool given = member != setup.end() && !member->is_null() && !member->is_structured();
  return text::WithTrailingSlash(given ? SetupText(setup, "diretorioWebextension", file) : std::string());
}

}  // namespace ops
