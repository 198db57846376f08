/*
 * Checks how the scheduler's settings come out of the process environment: the defaults, each
 * value given directly or through the file that a `_FILE` variable names, and the values that are
 * refused. SchedulerSettings::Read throws on a bad value, with the setting's name in the message.
 * The run-now limit goes another way: it is parsed first and then resolved against an application
 * log, so a bad value costs one log line and gives the default. The fixture clears both forms of
 * the names that Read is tested with before each test, so what the developer's shell exports does
 * not decide a result.
 */
#include "scheduling/scheduler_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/scoped_env.h"
#include "platform/settings/reader.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace scheduling {
namespace {

// A setting missing from this list could leak in from the surrounding environment and upset the
// test of the defaults. The run-now limit is not here, so its test clears both forms itself.
constexpr const char* kNames[] = {"QUORVANE_SCHEDULER",
                                  "QUORVANE_PUBLIC_API_URL",
                                  "QUORVANE_SCHEDULER_CATCHUP_MINUTES",
                                  "QUORVANE_CALLBACK_MAX_BODY",
                                  "QUORVANE_CALLBACK_HOSTS",
                                  "QUORVANE_CALLBACK_TIMEOUT_SECONDS",
                                  "QUORVANE_SCHEDULER_CONCURRENCY"};

// The limit in the process's environment, read as the module reads it when it loads.
settings::Parsed<std::uint32_t> RunNowSetting() {
  return SchedulerSettings::ReadRunNowPerMinute(settings::Reader::Process());
}

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both forms go, since a leftover `_FILE` variable would supply a value as well as the plain
    // one.
    for (const char* name : kNames) {
      env_.Clear(name);
      env_.Clear(std::string(name) + "_FILE");
    }
  }
  data::ScopedEnv env_;
};

TEST_F(SettingsTest, DefaultsWithoutSettings) {
  const SchedulerSettings settings = SchedulerSettings::Read(settings::Reader::Process());
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.public_api_url, "");
  EXPECT_EQ(settings.catchup, std::chrono::minutes(60));
  EXPECT_EQ(settings.callback_max_body, 1024u * 1024u);
  // No list at all is a state of its own, apart from an empty one: an empty value is refused in
  // the table of wrong forms.
  EXPECT_FALSE(settings.callback_hosts.has_value());
  EXPECT_EQ(settings.callback_timeout, std::chrono::seconds(30));
  EXPECT_EQ(settings.concurrency, 256u);
}

TEST_F(SettingsTest, ReadsEveryValueDirectlyOrFromItsFile) {
  support::TempFolder folder;
  // The file ends in a line break and the expected URL does not, so the line end must be dropped
  // on reading.
  std::ofstream(folder / "url") << "https://api.example/\n";
  env_.Set("QUORVANE_SCHEDULER", "off");
  env_.Set("QUORVANE_PUBLIC_API_URL_FILE", folder / "url");
  // Zero is a valid catch-up window, while the timeout and the concurrency refuse it and start at
  // 1.
  env_.Set("QUORVANE_SCHEDULER_CATCHUP_MINUTES", "0");
  env_.Set("QUORVANE_CALLBACK_MAX_BODY", "4096");
  std::ofstream(folder / "hosts") << "api.example, *.interno.example, 10.0.0.0/8\n";
  env_.Set("QUORVANE_CALLBACK_HOSTS_FILE", folder / "hosts");
  env_.Set("QUORVANE_CALLBACK_TIMEOUT_SECONDS", "1");
  env_.Set("QUORVANE_SCHEDULER_CONCURRENCY", "1");
  const SchedulerSettings settings = SchedulerSettings::Read(settings::Reader::Process());
  EXPECT_FALSE(settings.enabled);
  EXPECT_EQ(settings.public_api_url, "https://api.example/");
  EXPECT_EQ(settings.catchup, std::chrono::minutes(0));
  EXPECT_EQ(settings.callback_max_body, 4096u);
  ASSERT_TRUE(settings.callback_hosts.has_value());
  EXPECT_TRUE(settings.callback_hosts->Allows("a.interno.example", "203.0.113.1"));
  EXPECT_TRUE(settings.callback_hosts->Allows("elsewhere.example", "10.9.8.7"));
  EXPECT_FALSE(settings.callback_hosts->Allows("elsewhere.example", "203.0.113.1"));
  EXPECT_EQ(settings.callback_timeout, std::chrono::seconds(1));
  EXPECT_EQ(settings.concurrency, 1u);
}

TEST_F(SettingsTest, AnInvalidHostEntryIsNamed) {
  // The first entry is valid, so the message has to pick out the second.
  env_.Set("QUORVANE_CALLBACK_HOSTS", "api.example, https://outro.example");
  try {
    SchedulerSettings::Read(settings::Reader::Process());
    ADD_FAILURE() << "taken";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "QUORVANE_CALLBACK_HOSTS: invalid entry \"https://outro.example\": not a host name, *.domain pattern or "
              "address range");
  }
}

TEST_F(SettingsTest, RefusesValuesOfTheWrongForm) {
  // Matching is strict: "OFF" is not "off", an empty value does not count as unset, and an IPv4
  // prefix ends at /32.
  const std::pair<const char*, const char*> cases[] = {
      {"QUORVANE_SCHEDULER", "yes"},
      {"QUORVANE_SCHEDULER", "OFF"},
      {"QUORVANE_SCHEDULER_CATCHUP_MINUTES", "-1"},
      {"QUORVANE_SCHEDULER_CATCHUP_MINUTES", "10m"},
      {"QUORVANE_SCHEDULER_CATCHUP_MINUTES", ""},
      {"QUORVANE_CALLBACK_MAX_BODY", "1e6"},
      {"QUORVANE_CALLBACK_MAX_BODY", "99999999999"},
      {"QUORVANE_CALLBACK_HOSTS", ""},
      {"QUORVANE_CALLBACK_HOSTS", "api.example,10.0.0.0/33"},
      {"QUORVANE_CALLBACK_TIMEOUT_SECONDS", "0"},
      {"QUORVANE_CALLBACK_TIMEOUT_SECONDS", "-5"},
      {"QUORVANE_CALLBACK_TIMEOUT_SECONDS", "1.5"},
      {"QUORVANE_CALLBACK_TIMEOUT_SECONDS", "99999999999"},
      {"QUORVANE_SCHEDULER_CONCURRENCY", "0"},
      {"QUORVANE_SCHEDULER_CONCURRENCY", "many"},
  };
  for (const auto& [name, value] : cases) {
    // Set anew for each case, because a bad value left from the case before could make Read fail
    // under the wrong name.
    data::ScopedEnv one;
    one.Set(name, value);
    try {
      SchedulerSettings::Read(settings::Reader::Process());
      ADD_FAILURE() << name << "=" << value << " was taken";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
}

// The runs per user and minute of run-now: a wrong value is no reason to keep the scheduler from starting, so it
// gives the default, with one line naming the setting.
TEST_F(SettingsTest, RunNowPerMinuteIsAWholeNumberAndAnythingElseGivesTheDefaultWithOneLine) {
  struct Case {
    const char* value;  // nullptr: not set
    std::uint32_t runs;
    bool logged;
  };
  // The refused values include zero, a leading blank and a number above 4294967295, the largest
  // that 32 bits hold.
  const Case kCases[] = {{nullptr, 30, false}, {"1", 1, false},  {"2", 2, false},          {"1000", 1000, false},
                         {"0", 30, true},      {"-3", 30, true}, {"abc", 30, true},        {"", 30, true},
                         {"2.5", 30, true},    {" 2", 30, true}, {"99999999999", 30, true}};
  for (const Case& c : kCases) {
    data::ScopedEnv env;
    env.Clear("QUORVANE_RUN_NOW_PER_MINUTE_FILE");
    if (c.value == nullptr) {
      env.Clear("QUORVANE_RUN_NOW_PER_MINUTE");
    } else {
      env.Set("QUORVANE_RUN_NOW_PER_MINUTE", c.value);
    }
    // A new folder per case, so that log.txt holds the lines of this case alone.
    const support::TempFolder folder;
    const ops::ApplicationLog log(folder.path(), clocks::RealClock());
    EXPECT_EQ(SchedulerSettings::RunNowPerMinute(RunNowSetting(), log), c.runs) << (c.value ? c.value : "unset");
    const std::filesystem::path file = std::filesystem::path(folder.path()) / "log.txt";
    // With nothing logged the file may not exist, which counts as empty text.
    const std::string text = std::filesystem::exists(file) ? support::ReadFile(file) : std::string();
    EXPECT_EQ(text.find("QUORVANE_RUN_NOW_PER_MINUTE") != std::string::npos, c.logged) << text;
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  // Its file form, as every setting has.
  const support::TempFolder folder;
  std::ofstream(folder / "runs") << "5\n";
  data::ScopedEnv env;
  // The plain form is cleared so that the 5 can come from the file alone.
  env.Clear("QUORVANE_RUN_NOW_PER_MINUTE");
  env.Set("QUORVANE_RUN_NOW_PER_MINUTE_FILE", folder / "runs");
  EXPECT_EQ(
      SchedulerSettings::RunNowPerMinute(RunNowSetting(), ops::ApplicationLog(folder.path(), clocks::RealClock())), 5u);
}

}  // namespace
}  // namespace scheduling
