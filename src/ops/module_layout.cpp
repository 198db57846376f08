#include "ops/module_layout.h"

#include <filesystem>

#include "platform/text/text.h"

namespace ops {
namespace {

std::string FolderOf(const std::filesystem::path& path) {
  return text::WithTrailingSlash(path.parent_path().string());
}

}  // namespace

LayoutOverrides LayoutOverrides::Read(const settings::Reader& reader) {
  return {reader.Text("QUORVANE_LOG_DIR").value_or(""), reader.Text("QUORVANE_TEMP_DIR").value_or(""),
          reader.Text("QUORVANE_SETUP_FILE").value_or("")};
}

ModuleLayout MakeModuleLayout(const std::string& module_file, const LayoutOverrides& overrides) {
  const std::filesystem::path module_path(module_file);
  ModuleLayout layout;
  layout.module_file = module_file;
  layout.module_folder = FolderOf(module_path);
  layout.log_folder =
      overrides.log_folder.empty() ? layout.module_folder + "logs/" : text::WithTrailingSlash(overrides.log_folder);
  layout.temp_folder =
      overrides.temp_folder.empty() ? layout.module_folder + "temp/" : text::WithTrailingSlash(overrides.temp_folder);
  // The setup file is shared by every module of the platform, so it sits beside the module folders, not in one.
  layout.setup_file =
      overrides.setup_file.empty() ? FolderOf(module_path.parent_path()) + "files/setup.json" : overrides.setup_file;
  return layout;
}

}  // namespace ops
