// Small helpers shared by the ops tests: whole-file reads and writes, a fixed zone.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_folder.h"

namespace ops_test {

using support::TempFolder;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + " cannot be opened");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error(path + " cannot be written");
}

// Three hours behind UTC, all year, with no zone database needed; set before any test thread starts.
inline void UseBrasiliaTime() {
  setenv("TZ", "<-03>3", 1);
  tzset();
}

}  // namespace ops_test
