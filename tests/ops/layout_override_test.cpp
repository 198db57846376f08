// With QUORVANE_LOG_DIR, QUORVANE_TEMP_DIR and QUORVANE_SETUP_FILE set, the module's folders and setup file
// follow them, whatever the module's place.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "ops/application_log.h"
#include "ops/files_garbage_collector.h"
#include "ops/io_utils.h"
#include "platform/settings/reader.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

namespace fs = std::filesystem;
using support::ReadFile;
using support::WriteFile;

// Set before the first test of the process, so before the setup-file path is worked out.
class LayoutOverride : public testing::Test {
 protected:
  // The variables must be set before the overrides are read from the process environment at the
  // end of this method.
  static void SetUpTestSuite() {
    root_ = std::make_unique<support::TempFolder>();
    // Given without a final slash while temp_ has one, so both spellings of an override are
    // covered; the folder getters return a path with exactly one.
    logs_ = *root_ / "logs";
    temp_ = *root_ / "temp/";
    setup_ = *root_ / "config/setup.json";
    setenv("QUORVANE_LOG_DIR", logs_.c_str(), 1);
    setenv("QUORVANE_TEMP_DIR", temp_.c_str(), 1);
    setenv("QUORVANE_SETUP_FILE", setup_.c_str(), 1);
    // GetTempDirectory, the system's temporary folder, is expected to follow this variable.
    setenv("TMPDIR", root_->path().c_str(), 1);
    // As the module gives them when it loads.
    IOUtils::UseLayoutOverrides(LayoutOverrides::Read(settings::Reader::Process()));
  }
  // Destroys the temporary folder object here instead of leaving it to static destruction at
  // process exit.
  static void TearDownTestSuite() { root_.reset(); }

  // Shared by all tests of the suite, so a test first removes or creates the folders whose state
  // it depends on.
  static inline std::unique_ptr<support::TempFolder> root_;
  static inline std::string logs_, temp_, setup_;  // the overrides
};

TEST_F(LayoutOverride, FoldersAndSetupFileFollowTheEnvironment) {
  fs::remove_all(logs_);
  fs::remove_all(temp_);
  EXPECT_EQ(IOUtils::GetApplicationLogDirectory(false), logs_ + "/");
  // With false the path is only worked out; with true, below, the folder is created as well.
  EXPECT_FALSE(fs::exists(logs_));
  EXPECT_EQ(IOUtils::GetApplicationLogDirectory(true), logs_ + "/");
  EXPECT_TRUE(fs::is_directory(logs_));
  EXPECT_EQ(IOUtils::GetApplicationTempDirectory(true), temp_);
  EXPECT_TRUE(fs::is_directory(temp_));
  EXPECT_EQ(IOUtils::GetSetupDirectory(), setup_);
  EXPECT_EQ(IOUtils::GetTempDirectory(), root_->path());
  // The module itself stays where it is.
  EXPECT_EQ(IOUtils::GetApplicationPath(), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST_F(LayoutOverride, FolderCreationFailureThrows) {
  fs::remove_all(temp_);
  // The path without its final slash now names a plain file, so no folder can be created there.
  WriteFile(temp_.substr(0, temp_.size() - 1), "a file where the folder should be");
  EXPECT_THROW(IOUtils::GetApplicationTempDirectory(true), fs::filesystem_error);
  // Clears the way for later tests, which create the temp folder at this same path.
  fs::remove(temp_.substr(0, temp_.size() - 1));
}

// One test for all setup-file states, as they share the one file.
TEST_F(LayoutOverride, WebExtensionDirectoryFromTheSetupFile) {
  fs::remove_all(fs::path(setup_).parent_path());
  try {
    IOUtils::GetWebExtensionDirectory();
    FAIL() << "no error without the setup file";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), setup_ + " not found");
  }
  fs::create_directories(fs::path(setup_).parent_path());
  // The folder comes back with a final slash whether or not the file gives one. A setup file
  // without the member gives just "/".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"diretorioWebextension": "/srv/webextension/"})", "/srv/webextension/"},
      {R"({"diretorioWebextension": "/srv/webextension"})", "/srv/webextension/"},
      {R"({"urlBase": "http://127.0.0.1:8301/"})", "/"}};
  for (const auto& [content, expected] : cases) {
    // The file is rewritten between calls, so GetWebExtensionDirectory has to read it each time; a
    // result kept from the first case would fail the third.
    WriteFile(setup_, content);
    EXPECT_EQ(IOUtils::GetWebExtensionDirectory(), expected) << content;
  }
}

TEST_F(LayoutOverride, DoLogWritesIntoTheLogFolder) {
  fs::remove_all(logs_);
  ApplicationLog::DoLog("linha padrão");
  ApplicationLog::DoLog("linha nomeada", "outro.txt");
  const std::string standard = ReadFile(logs_ + "/log.txt");
  EXPECT_TRUE(standard.ends_with(": linha padrão\r\n")) << standard;
  // Compares lengths, since the real time of writing is not known: 19 characters of date and time,
  // 2 for the colon and space, 13 bytes of text, as ã takes two in UTF-8, and 2 for CR LF make 36.
  EXPECT_EQ(standard.size(), std::string("dd/mm/yyyy hh:nn:ss: linha padrão\r\n").size());
  EXPECT_TRUE(ReadFile(logs_ + "/outro.txt").ends_with(": linha nomeada\r\n"));
}

TEST_F(LayoutOverride, ModuleHousekeepingSweepsTheModuleFolders) {
  fs::create_directories(temp_);
  fs::create_directories(logs_);
  // ForModule takes no clock here, so the age is counted from the real time; 49 hours lies just
  // past the 48-hour limit.
  const auto old = std::chrono::file_clock::now() - std::chrono::hours(49);
  WriteFile(temp_ + "old.tmp", "x");
  WriteFile(logs_ + "/old.log", "x");
  fs::last_write_time(temp_ + "old.tmp", old);
  fs::last_write_time(logs_ + "/old.log", old);
  FilesGarbageCollector housekeeping = FilesGarbageCollector::ForModule();
  housekeeping.Start();
  // Stop follows at once, so the checks below rely on the first sweep being finished when it
  // returns.
  housekeeping.Stop();
  EXPECT_FALSE(fs::exists(temp_ + "old.tmp"));
  EXPECT_FALSE(fs::exists(logs_ + "/old.log"));
}

}  // namespace
}  // namespace ops
