// Where a module keeps its files: the rules from the module file's path to its folders and the platform's
// setup file, apart from how the module file is found, so that any module path can be checked.
#pragma once

#include <string>

#include "platform/settings/reader.h"

namespace ops {

// Folders for read-only installs; an empty member keeps the default layout.
struct LayoutOverrides {
  std::string log_folder;   // QUORVANE_LOG_DIR
  std::string temp_folder;  // QUORVANE_TEMP_DIR
  std::string setup_file;   // QUORVANE_SETUP_FILE

  // Each setting or its _FILE form; unset leaves the member empty. Throws as settings::Reader::Text does.
  static LayoutOverrides Read(const settings::Reader& reader);
};

// Every folder ends in "/".
struct ModuleLayout {
  std::string module_file;    // <x>/app/agendamento.so
  std::string module_folder;  // <x>/app/
  std::string log_folder;     // <x>/app/logs/
  std::string temp_folder;    // <x>/app/temp/
  std::string setup_file;     // <x>/files/setup.json, shared by the platform's modules
};

ModuleLayout MakeModuleLayout(const std::string& module_file, const LayoutOverrides& overrides);

}  // namespace ops
