/*
 * Exercises FilesGarbageCollector on real files: which ages a sweep deletes, how the background
 * task starts and stops, and what reaches the failure log. The fixture makes fresh temp and logs
 * folders under a temporary root, and the tests give files a modification time relative to the
 * fixed instant kNow. A test then calls RunOnce with a folder list for one sweep, or Start and
 * Stop to let the task sweep the folders its source returns. The results are read back from the
 * disk and, for failures, through FailureLog.
 */
#include "ops/files_garbage_collector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/file_text.h"
#include "support/local_moment.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

using namespace std::chrono_literals;
using support::ReadFile;
using support::TempFolder;
using support::WriteFile;
namespace fs = std::filesystem;

// Noon UTC is 09:00 in Brasília, three hours behind, which is the time the failure lines are
// expected to show.
constexpr std::chrono::sys_seconds kNow = std::chrono::sys_days{std::chrono::March / 10 / 2026} + 12h;

// A positive age puts the modification time before kNow and a negative one after it. The time is
// set after the write, since writing would stamp the file with the real time.
void WriteFileAged(const std::string& path, std::chrono::system_clock::duration age) {
  WriteFile(path, "content");
  fs::last_write_time(path, std::chrono::file_clock::from_sys(kNow - age));
}

class FilesGarbageCollectorTest : public testing::Test {
 protected:
  // Failure lines carry local time, so the zone is fixed before the tests compare their text.
  static void SetUpTestSuite() { support::UseBrasiliaTime(); }

  void SetUp() override {
    fs::create_directories(temp_);
    fs::create_directories(logs_);
  }

  // The collector and its failure log share the manual clock, so file ages and log stamps are both
  // measured from kNow.
  FilesGarbageCollector Collector(FilesGarbageCollector::FolderSource folders) {
    return FilesGarbageCollector(std::move(folders), clock_, ApplicationLog(failures_, clock_));
  }
  // The source captures this and reads the folder names when it is called, so the collector must
  // not outlive the fixture.
  FilesGarbageCollector Collector() {
    return Collector([this] { return std::vector<std::string>{temp_, logs_}; });
  }

  // A log that was never created reads as an empty text, which lets a test compare with "" to show
  // that nothing failed.
  std::string FailureLog() const {
    const std::string path = failures_ + std::string(FilesGarbageCollector::kLogFile);
    return fs::exists(path) ? ReadFile(path) : std::string();
  }

  // Declared before the paths below, because members are initialized in declaration order and
  // those paths are built from it.
  TempFolder root_;
  std::string temp_ = root_ / "app/temp/";
  std::string logs_ = root_ / "app/logs/";
  // Apart from the swept folders, since the manual clock makes every file written now look old.
  std::string failures_ = root_ / "failures/";
  clocks::ManualClock clock_{kNow};
};

// One file age and whether a sweep at kNow keeps a file of that age.
struct AgeCase {
  const char* label;
  std::chrono::system_clock::duration age;  // negative: modified in the future
  bool kept;

  friend void PrintTo(const AgeCase& c, std::ostream* out) { *out << c.label; }
};

class FileAgeTest : public FilesGarbageCollectorTest, public testing::WithParamInterface<AgeCase> {};

// The limit works the same on both sides of kNow: 47h59m59s is still 47 whole hours and is kept,
// while exactly 48h is deleted; -47h59m is kept and -48h deleted.
TEST_P(FileAgeTest, WholeHoursEitherWayBelow48Kept) {
  const std::string file = temp_ + "file.tmp";
  WriteFileAged(file, GetParam().age);
  Collector().RunOnce({temp_});
  EXPECT_EQ(fs::exists(file), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Ages, FileAgeTest,
                         testing::Values(AgeCase{"JustWritten", 0s, true}, AgeCase{"Past47h59m", 47h + 59min, true},
                                         AgeCase{"Past47h59m59s", 47h + 59min + 59s, true},
                                         AgeCase{"Past48h", 48h, false}, AgeCase{"Past48h01m", 48h + 1min, false},
                                         AgeCase{"Past30Days", 24h * 30, false},
                                         AgeCase{"Future47h59m", -(47h + 59min), true},
                                         AgeCase{"Future48h", -48h, false}, AgeCase{"Future1Year", -24h * 365, false}),
                         [](const testing::TestParamInfo<AgeCase>& info) { return info.param.label; });

TEST_F(FilesGarbageCollectorTest, SubfoldersAndTheirContentUntouched) {
  fs::create_directories(temp_ + "sub/deeper");
  WriteFileAged(temp_ + "sub/old.tmp", 100h);
  WriteFileAged(temp_ + "sub/deeper/old.tmp", 100h);
  // Set last, because creating entries in a folder renews its own modification time. With it, the
  // folder is as old as the files and must still stay.
  fs::last_write_time(temp_ + "sub", std::chrono::file_clock::from_sys(kNow - 100h));
  WriteFileAged(temp_ + "old.tmp", 100h);
  Collector().RunOnce({temp_});
  EXPECT_FALSE(fs::exists(temp_ + "old.tmp"));
  EXPECT_TRUE(fs::exists(temp_ + "sub/old.tmp"));
  EXPECT_TRUE(fs::exists(temp_ + "sub/deeper/old.tmp"));
}

TEST_F(FilesGarbageCollectorTest, ApplicationLogOfTwoDaysAgoDeletedLikeAnyFile) {
  WriteFileAged(logs_ + "log.txt", 48h);
  WriteFileAged(logs_ + "access-2026-03-10.log", 1h);
  Collector().RunOnce({temp_, logs_});
  EXPECT_FALSE(fs::exists(logs_ + "log.txt"));
  EXPECT_TRUE(fs::exists(logs_ + "access-2026-03-10.log"));
}

// A vanished folder ends the turn with a line in the failure log; the next turn works again.
TEST_F(FilesGarbageCollectorTest, VanishedFolderLoggedAndNextTurnGoesOn) {
  WriteFileAged(logs_ + "old.log", 72h);
  fs::remove_all(temp_);
  // The same collector runs both turns, which shows that a failed turn leaves it usable.
  const FilesGarbageCollector collector = Collector();
  collector.RunOnce({temp_, logs_});
  const std::string log = FailureLog();
  EXPECT_TRUE(log.starts_with("10/03/2026 ")) << log;
  // The final slash is cut off so that the match does not depend on whether the message writes the
  // folder with one.
  EXPECT_NE(log.find(temp_.substr(0, temp_.size() - 1)), std::string::npos) << log;
  // temp_ comes first in the list, so its failure ends the turn before logs_ is reached and the
  // 72-hour-old file survives.
  EXPECT_TRUE(fs::exists(logs_ + "old.log"));

  fs::create_directories(temp_);
  collector.RunOnce({temp_, logs_});
  EXPECT_FALSE(fs::exists(logs_ + "old.log"));
  // An unchanged log shows that the second turn added no line.
  EXPECT_EQ(FailureLog(), log);
}

// The task sweeps at once and a stop wakes it from its five-minute wait; Stop returns only after the join.
TEST_F(FilesGarbageCollectorTest, TaskSweepsAtStartAndStopsPromptly) {
  FilesGarbageCollector collector = Collector();
  WriteFileAged(temp_ + "old.tmp", 50h);
  WriteFileAged(logs_ + "old.log", 50h);
  WriteFileAged(temp_ + "new.tmp", 1h);
  collector.Start();
  collector.Start();  // no second task
  // Nothing waits between Start and Stop, so the checks below hold only if the first sweep
  // completes even when the stop arrives early.
  collector.Stop();
  EXPECT_FALSE(fs::exists(temp_ + "old.tmp"));
  EXPECT_FALSE(fs::exists(logs_ + "old.log"));
  EXPECT_TRUE(fs::exists(temp_ + "new.tmp"));

  // A stopped collector can be started again and sweeps anew; the second Stop in a row must do no
  // harm.
  WriteFileAged(temp_ + "older.tmp", 60h);
  collector.Start();
  collector.Stop();
  collector.Stop();
  EXPECT_FALSE(fs::exists(temp_ + "older.tmp"));
  EXPECT_EQ(FailureLog(), "");
}

// The folder source throws once the task asks for the folders; the exception's text becomes a
// single stamped line ending in CR LF, and Stop still returns normally.
TEST_F(FilesGarbageCollectorTest, FoldersThatCannotBeMadeEndTheTaskWithALine) {
  FilesGarbageCollector collector =
      Collector([]() -> std::vector<std::string> { throw std::runtime_error("temp: permission denied"); });
  collector.Start();
  collector.Stop();
  EXPECT_EQ(FailureLog(), "10/03/2026 09:00:00: temp: permission denied\r\n");
}

}  // namespace
}  // namespace ops
