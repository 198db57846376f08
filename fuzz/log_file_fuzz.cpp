// Fuzzed "file" values of the log route through GenericLogController::OpenLogFile, on a module folder made for the
// run: log files at several depths, a file outside the folder, and links from inside to it (a linked file and a
// linked folder). The process works in the module folder, so relative names resolve there.
//
// Rule: whatever the text (dots, slashes, links, repeated or trailing separators), a file is opened only when it
// resolves to a file inside the module folder whose name ends with ".log"; anything else is refused with 403.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "ops/generic_controllers.h"
#include "platform/status/status.h"
#include "platform/web/http_exception.h"

namespace {

namespace fs = std::filesystem;

fs::path* module_folder = nullptr;

void Write(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << file.filename().string() << '\n';
}

bool Inside(const fs::path& file, const fs::path& folder) {
  const auto relative = file.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/quorvane-fuzz-logs.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fuzz::Die("no temporary folder");
  const fs::path root = fs::canonical(pattern);
  module_folder = new fs::path(root / "app");
  Write(*module_folder / "app.log");
  Write(*module_folder / "logs" / "log.log");
  Write(*module_folder / "logs" / "2024" / "01" / "requests.log");
  Write(*module_folder / "logs" / "notes.txt");
  Write(*module_folder / "logs" / "trailing.log.bak");
  Write(root / "outside" / "secret.log");
  Write(root / "app-sibling" / "sibling.log");
  fs::create_symlink(root / "outside" / "secret.log", *module_folder / "logs" / "linked.log");
  fs::create_directory_symlink(root / "outside", *module_folder / "logs" / "linked-folder");
  fs::current_path(*module_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  if (file.find('\0') != std::string::npos) return 0;  // a query parameter carries no NUL to the file system
  try {
    const auto stream = ops::GenericLogController::OpenLogFile({module_folder->string()}, file);
  } catch (const web::HttpException& refused) {
    if (refused.Status() != 403) fuzz::Die("a refused name answered " + std::to_string(refused.Status()));
    return 0;
  } catch (const status::Error&) {
    return 0;  // listed but not readable
  }
  std::error_code error;
  const fs::path opened = fs::weakly_canonical(file, error);
  if (error) fuzz::Die("opened a name the file system cannot resolve: " + file);
  if (!Inside(opened, *module_folder)) fuzz::Die("opened a file outside the module folder: " + file);
  if (!opened.string().ends_with(".log")) fuzz::Die("opened a file that is not a log: " + file);
  return 0;
}
