#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ops/io_utils.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

using support::ReadFile;
using support::TempFolder;
using support::WriteFile;

// Offsets of the table counts in a 64-bit ELF file header.
constexpr std::size_t kProgramCountAt = 56;
constexpr std::size_t kSectionCountAt = 60;

// A copy of the versioned probe with some header fields set to zero, or cut short.
std::string Altered(const TempFolder& folder, std::initializer_list<std::size_t> zeroed_counts,
                    std::size_t keep = std::string::npos) {
  std::string bytes = ReadFile(OPS_VERSIONED_PROBE).substr(0, keep);
  for (const std::size_t at : zeroed_counts)
    bytes.replace(at, 2, 2, '\0');
  const std::string path = folder / "altered.so";
  WriteFile(path, bytes);
  return path;
}

TEST(IOUtilsFileVersion, ReadFromTheVersionNote) {
  EXPECT_EQ(IOUtils::GetFileVersion(OPS_VERSIONED_PROBE), "7.8.9.10");
  EXPECT_EQ(IOUtils::GetFileVersion(OPS_SHORT_VERSION_PROBE), "2.5.0.0");
}

TEST(IOUtilsFileVersion, NoVersionGivesZeros) {
  TempFolder folder;
  WriteFile(folder / "text.txt", "not an executable at all, just some text longer than an ELF header would be....");
  WriteFile(folder / "empty", "");
  WriteFile(folder / "magic-only", "\177ELF");
  for (const std::string& file : {std::string(OPS_UNVERSIONED_PROBE), folder / "missing.so", folder / "text.txt",
                                  folder / "empty", folder / "magic-only", folder.path()}) {
    EXPECT_EQ(IOUtils::GetFileVersion(file), "0.0.0.0") << file;
  }
}

// The note is found through either header table, and a damaged file gives no version instead of a failure.
TEST(IOUtilsFileVersion, EitherHeaderTableSuffices) {
  TempFolder folder;
  EXPECT_EQ(IOUtils::GetFileVersion(Altered(folder, {kProgramCountAt})), "7.8.9.10");
  EXPECT_EQ(IOUtils::GetFileVersion(Altered(folder, {kSectionCountAt})), "7.8.9.10");
  EXPECT_EQ(IOUtils::GetFileVersion(Altered(folder, {kProgramCountAt, kSectionCountAt})), "0.0.0.0");
  for (const std::size_t keep : {16u, 64u, 200u, 600u}) {
    EXPECT_EQ(IOUtils::GetFileVersion(Altered(folder, {}, keep)), "0.0.0.0") << keep;
  }
}

TEST(IOUtilsFileVersion, RunningModuleReadsItsOwnNote) {
  EXPECT_EQ(IOUtils::ModuleVersion(), "4.3.2.1");
  EXPECT_EQ(&IOUtils::ModuleVersion(), &IOUtils::ModuleVersion());
}

// Inside a loaded library the module is that library, not the program that loaded it.
TEST(IOUtilsFileVersion, LoadedLibraryIsItsOwnModule) {
  void* library = dlopen(OPS_VERSIONED_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Query = const char* (*)();
  const auto module_file = reinterpret_cast<Query>(dlsym(library, "ops_probe_module_file"));
  const auto module_version = reinterpret_cast<Query>(dlsym(library, "ops_probe_module_version"));
  ASSERT_NE(module_file, nullptr);
  ASSERT_NE(module_version, nullptr);
  EXPECT_EQ(std::string(module_file()), std::filesystem::canonical(OPS_VERSIONED_PROBE).string());
  EXPECT_EQ(std::string(module_version()), "7.8.9.10");
  EXPECT_EQ(IOUtils::GetApplicationName(), std::filesystem::read_symlink("/proc/self/exe").string());
  dlclose(library);
}

}  // namespace
}  // namespace ops
