/*
 * Checks that each Write adds one line to a text file: local date and time, a colon, the message
 * and CRLF. A manual clock and a fixed time zone make the expected lines exact, so whole files are
 * compared with literals. The tests also cover folders created on demand, a second file name,
 * several writers at once and a folder that can't be made.
 */
#include "ops/application_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/local_moment.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

using namespace std::chrono_literals;
using support::ReadFile;
using support::TempFolder;

// 14/12/2026 19:05:09 UTC, which is 16:05:09 in the test's zone.
constexpr std::chrono::sys_seconds kMoment = std::chrono::sys_days{std::chrono::December / 14 / 2026} + 19h + 5min + 9s;

class ApplicationLogTest : public testing::Test {
 protected:
  // Runs once, before the first test; the expected hours hold only in this zone.
  static void SetUpTestSuite() { support::UseBrasiliaTime(); }

  TempFolder folder_;
  clocks::ManualClock clock_{kMoment};
};

TEST_F(ApplicationLogTest, FirstLineCreatesFolderAndFile) {
  const std::string logs = folder_ / "install/app/logs/";
  ApplicationLog(logs, clock_).Write("x");
  EXPECT_EQ(ReadFile(logs + "log.txt"), "14/12/2026 16:05:09: x\r\n");
}

TEST_F(ApplicationLogTest, LinesAppendedInOrderAsUtf8) {
  const ApplicationLog log(folder_.path(), clock_);
  log.Write("primeira");
  // Moves day, hour, minute and second at once: 14/12 16:05:09 becomes 15/12 17:06:10.
  clock_.Advance(24h + 1h + 1min + 1s);
  log.Write("ação concluída ✓");
  log.Write("outro arquivo", "log-file-garbage-collector.txt");
  EXPECT_EQ(ReadFile(folder_ / "log.txt"),
            "14/12/2026 16:05:09: primeira\r\n"
            "15/12/2026 17:06:10: ação concluída ✓\r\n");
  EXPECT_EQ(ReadFile(folder_ / "log-file-garbage-collector.txt"), "15/12/2026 17:06:10: outro arquivo\r\n");
}

TEST_F(ApplicationLogTest, SingleDigitFieldsArePadded) {
  clock_.Set(std::chrono::sys_days{std::chrono::January / 2 / 2027} + 3h + 4min + 5s);  // 00:04:05 local
  ApplicationLog(folder_.path(), clock_).Write("cedo");
  EXPECT_EQ(ReadFile(folder_ / "log.txt"), "02/01/2027 00:04:05: cedo\r\n");
}

TEST_F(ApplicationLogTest, ConcurrentWritersLoseNoLine) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 250;
  {
    // The vector's end joins every jthread, so the file is complete before it is read below.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        // Each thread has its own object on the same file, so a lock kept inside one object would
        // not be enough.
        const ApplicationLog log(folder_.path(), clock_);
        for (int i = 0; i < kLinesEach; ++i) {
          char message[32];
          std::snprintf(message, sizeof message, "t%d-%d", t, i);
          log.Write(message);
        }
      });
    }
  }
  std::istringstream lines(ReadFile(folder_ / "log.txt"));
  // getline removes only the line feed, so the pattern has to match the carriage return itself.
  const std::regex form(R"(14/12/2026 16:05:09: (t\d+-\d+)\r)");
  std::set<std::string> messages;
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, form)) << line;
    messages.insert(match[1]);
  }
  EXPECT_EQ(count, kThreads * kLinesEach);
  // The count shows that none of the 2000 lines is lost, and the set that none appears twice.
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kLinesEach));
}

TEST_F(ApplicationLogTest, UnwritableFolderThrows) {
  support::WriteFile(folder_ / "plain-file", "");
  // The parent is a plain file, so the folder can't be created.
  EXPECT_ANY_THROW(ApplicationLog(folder_ / "plain-file/logs", clock_).Write("x"));
}

}  // namespace
}  // namespace ops
