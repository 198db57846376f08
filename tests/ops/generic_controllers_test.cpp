/*
 * Checks path normalizing and the log listing and download of the generic controllers. LogTreeTest
 * builds an application folder with log files, near misses and symbolic links to a second
 * temporary folder outside it. ListLogFiles is then compared with the exact set of expected files,
 * and OpenLogFile must serve a listed file and answer status 403 for the others tried.
 */
#include "ops/generic_controllers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/web/http_exception.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

namespace fs = std::filesystem;
using support::TempFolder;
using support::WriteFile;

// At most one slash goes from each end, so "//ping" keeps one and becomes "/ping". Surrounding
// spaces go before the slashes do: " /log/ " gives "log".
TEST(GenericControllerUtilsTest, NormalizePathDropsOneSlashAtEachEnd) {
  const std::pair<const char*, const char*> cases[] = {{"ping", "ping"},   {"/ping/", "ping"},  {"//ping", "/ping"},
                                                       {" /log/ ", "log"}, {"ping//", "ping/"}, {"", ""}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(GenericControllerUtils::NormalizePath(in), out) << in;
}

// A module tree: app/ with logs/ and a nested folder, a linked folder leading outside, a linked file.
class LogTreeTest : public ::testing::Test {
 protected:
  // Only the two access logs are meant to be listed. The others differ by extension, by the case
  // of the extension, by a suffix after .log, or by being reached through a link.
  void SetUp() override {
    fs::create_directories(app_ + "logs/old");
    fs::create_directories(outside_.path() + "secret");
    fs::create_directories(root_.path() + "files");
    WriteFile(app_ + "logs/access_agendamento_2026-12-14.log", "a\r\n");
    WriteFile(app_ + "logs/old/access_agendamento_2026-12-01.log", "b\r\n");
    WriteFile(app_ + "logs/log.txt", "c\r\n");
    WriteFile(app_ + "logs/log-file-garbage-collector.txt", "d\r\n");
    WriteFile(app_ + "logs/ERROR.LOG", "e\r\n");
    WriteFile(app_ + "logs/x.log.bak", "f\r\n");
    WriteFile(outside_.path() + "secret/outside.log", "secret\r\n");
    WriteFile(root_.path() + "files/setup.json", "{}");
    fs::create_directory_symlink(outside_.path() + "secret", app_ + "logs/linked");
    fs::create_symlink(outside_.path() + "secret/outside.log", app_ + "logs/link.log");
  }

  // Joins path and name without a separator, so the path member has to end in a slash. The set
  // makes the comparison independent of the listing's order.
  std::set<std::string> Listed() const {
    std::set<std::string> files;
    for (const auto& item : GenericLogController::ListLogFiles({app_})) {
      files.insert(item["path"].get<std::string>() + item["name"].get<std::string>());
    }
    return files;
  }

  TempFolder root_;
  TempFolder outside_;
  std::string app_ = root_.path() + "app/";
};

TEST_F(LogTreeTest, ListsLogFilesOfTheTreeOnly) {
  EXPECT_EQ(Listed(), (std::set<std::string>{app_ + "logs/access_agendamento_2026-12-14.log",
                                             app_ + "logs/old/access_agendamento_2026-12-01.log"}));
  const auto list = GenericLogController::ListLogFiles({app_});
  ASSERT_FALSE(list.empty());
  // The first member of an item must be "name", so the order of members in the JSON object is part
  // of the result.
  EXPECT_EQ(list[0].begin().key(), "name");
}

TEST_F(LogTreeTest, DownloadsAListedFile) {
  auto stream = GenericLogController::OpenLogFile({app_}, app_ + "logs/access_agendamento_2026-12-14.log");
  std::string text((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "a\r\n");
}

// Each refusal is the same 403, also for a missing file and an empty name, so the answer does not
// tell whether a file exists. The path with ".." starts with the application folder yet resolves
// outside it.
TEST_F(LogTreeTest, RefusesEverythingTheListingDoesNotGive) {
  const std::string refused[] = {
      root_.path() + "files/setup.json",
      outside_.path() + "secret/outside.log",
      app_ + "logs/../../files/setup.json",
      app_ + "logs/linked/outside.log",
      app_ + "logs/link.log",
      app_ + "logs/ERROR.LOG",
      app_ + "logs/log.txt",
      app_ + "logs/missing.log",
      "/etc/passwd",
      "",
  };
  for (const auto& file : refused) {
    try {
      GenericLogController::OpenLogFile({app_}, file);
      ADD_FAILURE() << file << " was served";
    } catch (const web::HttpException& error) {
      EXPECT_EQ(error.Status(), 403) << file;
    }
  }
}

}  // namespace
}  // namespace ops
