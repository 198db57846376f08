// The scheduler in the service module's lifecycle: it runs from the module's load on the real clock, and unloading
// aborts the callback in flight and joins it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/scoped_env.h"
#include "quorvane-host/module.h"
#include "scheduler_harness.h"
#include "scheduling/local_time.h"
#include "support/file_text.h"
#include "support/token_minter.h"

namespace scheduling_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ModuleScheduler : public SchedulerTest {
 protected:
  ModuleScheduler() {
    for (const char* name : {"QUORVANE_SCHEDULER", "QUORVANE_PUBLIC_API_URL", "QUORVANE_SCHEDULER_CATCHUP_MINUTES",
                             "QUORVANE_CALLBACK_MAX_BODY", "QUORVANE_SETUP_FILE", "QUORVANE_LOG_DIR",
                             "QUORVANE_TOKEN_KEY_FILE", "QUORVANE_CORS_ORIGINS"}) {
      env_.Clear(name);
    }
    // Without a key start-up stops at the token step and the module would not serve.
    env_.Set("QUORVANE_TOKEN_KEY", e2e::NewTokenKey());
    fs::create_directories(db_.Folder() / "app");
    fs::copy_file(QUORVANE_BINARY_DIR "/agendamento.so", db_.Folder() / "app" / "agendamento.so");
  }

  std::unique_ptr<webhost::Module> Load() {
    return webhost::Module::Load((db_.Folder() / "app" / "agendamento.so").string());
  }

  // This minute and the next two in local time, so the first run finds them whenever the load happens.
  static std::vector<std::string> ComingMinutes() {
    std::vector<std::string> times;
    const auto now = std::chrono::system_clock::now();
    for (int ahead = 0; ahead < 3; ++ahead)
      times.push_back(db::FormatTime(scheduling::LocalHourMinute(now + std::chrono::minutes(ahead))));
    return times;
  }

  data::ScopedEnv env_;
};

TEST_F(ModuleScheduler, RunsFromLoadAndUnloadAbortsTheCallbackInFlight) {
  WriteSetup();
  const auto answered = Add({same_host_.Url("/echo"), ComingMinutes()});
  const auto hanging = Add({same_host_.Url("/hang"), ComingMinutes()});
  auto module = Load();
  same_host_.WaitForHang();
  AwaitRunLog(1);  // the answered call's row
  module.reset();

  // A minute that begins during the test may add rows of its own (another answer, the hanging call's slot
  // skipped), so the rows are looked for, not counted.
  const auto has = [rows = RunLog()](std::int64_t id, const std::string& line) {
    return std::any_of(rows.begin(), rows.end(), [&](const RunLogRow& row) {
      return row.texto.starts_with("ID: " + std::to_string(id) + "\r\n") && row.texto.find(line) != std::string::npos;
    });
  };
  EXPECT_TRUE(has(answered, "Status Code: 200\r\n"));
  EXPECT_TRUE(has(hanging, "Erro: transfer aborted: the request was stopped\r\n"));
}

TEST_F(ModuleScheduler, SettingThatCannotBeReadLeavesTheServiceServing) {
  env_.Set("QUORVANE_SCHEDULER", "sim");
  WriteSetup();
  auto module = Load();
  EXPECT_FALSE(module->NotReadyReason());
  module.reset();
  const std::string log = support::ReadFile(db_.Folder() / "app" / "logs" / "log.txt");
  EXPECT_NE(log.find("Agendador não iniciado: QUORVANE_SCHEDULER must be on or off"), std::string::npos) << log;
}

}  // namespace
}  // namespace scheduling_test
