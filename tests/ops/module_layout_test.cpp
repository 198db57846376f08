/*
 * Checks how the module's folders and setup file are derived from the path of the module file and
 * the optional overrides. The parameterized tests call MakeModuleLayout directly with made-up
 * paths, so they need no files on disk. The IOUtilsLayout tests go through IOUtils instead and
 * expect the default layout around the running test executable.
 */
#include "ops/module_layout.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ops/io_utils.h"

namespace ops {
namespace {

// One module path with its overrides and the layout expected from them. The label becomes the
// test's name, while a failure prints the module path.
struct LayoutCase {
  const char* label;
  std::string module_file;
  LayoutOverrides overrides;
  ModuleLayout expected;

  friend void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.module_file; }
};

class ModuleLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ModuleLayoutTest, FoldersAndSetupFile) {
  const LayoutCase& c = GetParam();
  const ModuleLayout layout = MakeModuleLayout(c.module_file, c.overrides);
  EXPECT_EQ(layout.module_file, c.expected.module_file);
  EXPECT_EQ(layout.module_folder, c.expected.module_folder);
  EXPECT_EQ(layout.log_folder, c.expected.log_folder);
  EXPECT_EQ(layout.temp_folder, c.expected.temp_folder);
  EXPECT_EQ(layout.setup_file, c.expected.setup_file);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ModuleLayoutTest,
    testing::Values(
        LayoutCase{"ModuleInAppFolder",
                   "/srv/app/service.so",
                   {},
                   {"/srv/app/service.so", "/srv/app/", "/srv/app/logs/", "/srv/app/temp/", "/srv/files/setup.json"}},
        // A setup program of the platform is no concern of a module: its name changes nothing.
        LayoutCase{"NamedSetupExe",
                   "/srv/setup.exe",
                   {},
                   {"/srv/setup.exe", "/srv/", "/srv/logs/", "/srv/temp/", "/files/setup.json"}},
        LayoutCase{"ModuleAtRoot", "/service.so", {}, {"/service.so", "/", "/logs/", "/temp/", "/files/setup.json"}},
        LayoutCase{"AllOverridden",
                   "/srv/app/service.so",
                   {"/var/log/quorvane", "/var/tmp/quorvane/", "/etc/quorvane/setup.json"},
                   {"/srv/app/service.so", "/srv/app/", "/var/log/quorvane/", "/var/tmp/quorvane/",
                    "/etc/quorvane/setup.json"}},
        LayoutCase{
            "OnlyLogsOverridden",
            "/srv/app/service.so",
            {"/var/log/quorvane/", "", ""},
            {"/srv/app/service.so", "/srv/app/", "/var/log/quorvane/", "/srv/app/temp/", "/srv/files/setup.json"}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.label; });

// In a test executable the module is the executable itself, which links ops.
class IOUtilsLayout : public testing::Test {
 protected:
  // Removes overrides inherited from the caller's environment, since the tests below expect the
  // default folders beside the executable.
  static void SetUpTestSuite() {
    for (const char* name : {"QUORVANE_LOG_DIR", "QUORVANE_TEMP_DIR", "QUORVANE_SETUP_FILE"})
      unsetenv(name);
  }
};

TEST_F(IOUtilsLayout, ModuleIsTheFileHoldingOps) {
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
  const std::string folder = executable.parent_path().string() + "/";
  EXPECT_EQ(IOUtils::GetApplicationName(), executable.string());
  EXPECT_EQ(IOUtils::GetApplicationPath(), folder);
  EXPECT_EQ(IOUtils::GetApplicationLogDirectory(false), folder + "logs/");
  EXPECT_EQ(IOUtils::GetApplicationTempDirectory(false), folder + "temp/");
  // Two steps up from the executable lead to the folder that holds both the module's folder and
  // files/.
  EXPECT_EQ(IOUtils::GetSetupDirectory(), executable.parent_path().parent_path().string() + "/files/setup.json");
}

TEST_F(IOUtilsLayout, SetupFileWorkedOutOnceForAllThreads) {
  // Sized before the threads start, so each thread writes to its own element and no reference is
  // invalidated by growth.
  std::vector<std::string> seen(8);
  {
    // The inner block ends the life of the threads: each jthread joins in its destructor, so every
    // path is written before the loop below reads it.
    std::vector<std::jthread> threads;
    for (auto& path : seen)
      threads.emplace_back([&path] { path = IOUtils::GetSetupDirectory(); });
  }
  for (const auto& path : seen)
    EXPECT_EQ(path, IOUtils::GetSetupDirectory());
}

}  // namespace
}  // namespace ops
