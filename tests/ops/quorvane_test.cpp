/*
 * Checks the status document of Quorvane, once with a given name, version and manual clock for an
 * exact text, and once through ForModule for the running executable.
 */
#include "ops/quorvane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/local_moment.h"

namespace ops {
namespace {

using namespace std::chrono_literals;

class QuorvaneTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { support::UseBrasiliaTime(); }
};

TEST_F(QuorvaneTest, StatusDocumentMembersInOrder) {
  clocks::ManualClock clock(std::chrono::sys_days{std::chrono::December / 14 / 2026} + 19h + 5min + 9s);
  const Quorvane status("agendamento.so", "1.2.3.4", clock);
  // The start time is taken at construction, so moving the clock on must not change it: 19:05:09
  // UTC stays 16:05:09 in Brasília.
  clock.Advance(1min);
  EXPECT_EQ(status.GetStatus().dump(),
            R"({"server":"agendamento.so","serverStatus":"online","serverVersion":"1.2.3.4",)"
            R"("serverStarted":"14/12/2026 16:05:09","companyName":"Quorvane S/C Software"})");
}

// The running module's status: its own file name and version note.
TEST_F(QuorvaneTest, ForModuleDescribesTheRunningModule) {
  const auto status = Quorvane::ForModule().GetStatus();
  EXPECT_EQ(status["server"], std::filesystem::read_symlink("/proc/self/exe").filename().string());
  EXPECT_EQ(status["serverVersion"], "4.3.2.1");
  EXPECT_EQ(status["serverStatus"], "online");
}

}  // namespace
}  // namespace ops
