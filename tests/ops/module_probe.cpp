// A module in the small: a shared library that links ops and reports what ops finds from inside it.
#include "ops/io_utils.h"

extern "C" [[gnu::visibility("default")]] const char* ops_probe_module_file() {
  static const std::string file = ops::IOUtils::GetApplicationName();
  return file.c_str();
}

extern "C" [[gnu::visibility("default")]] const char* ops_probe_module_version() {
  return ops::IOUtils::ModuleVersion().c_str();
}
