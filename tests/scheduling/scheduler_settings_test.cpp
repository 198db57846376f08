#include "scheduling/scheduler_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "data/scoped_env.h"
#include "support/temp_folder.h"

namespace scheduling {
namespace {

constexpr const char* kNames[] = {"QUORVANE_SCHEDULER",
                                  "QUORVANE_PUBLIC_API_URL",
                                  "QUORVANE_SCHEDULER_CATCHUP_MINUTES",
                                  "QUORVANE_CALLBACK_MAX_BODY",
                                  "QUORVANE_CALLBACK_HOSTS",
                                  "QUORVANE_CALLBACK_TIMEOUT_SECONDS",
                                  "QUORVANE_SCHEDULER_CONCURRENCY"};

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      env_.Clear(name);
      env_.Clear(std::string(name) + "_FILE");
    }
  }
  data::ScopedEnv env_;
};

TEST_F(SettingsTest, DefaultsWithoutSettings) {
  const SchedulerSettings settings = SchedulerSettings::FromEnvironment();
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.public_api_url, "");
  EXPECT_EQ(settings.catchup, std::chrono::minutes(60));
  EXPECT_EQ(settings.callback_max_body, 1024u * 1024u);
  EXPECT_FALSE(settings.callback_hosts.has_value());
  EXPECT_EQ(settings.callback_timeout, std::chrono::seconds(30));
  EXPECT_EQ(settings.concurrency, 256u);
}

TEST_F(SettingsTest, ReadsEveryValueDirectlyOrFromItsFile) {
  support::TempFolder folder;
  std::ofstream(folder / "url") << "https://api.example/\n";
  env_.Set("QUORVANE_SCHEDULER", "off");
  env_.Set("QUORVANE_PUBLIC_API_URL_FILE", folder / "url");
  env_.Set("QUORVANE_SCHEDULER_CATCHUP_MINUTES", "0");
  env_.Set("QUORVANE_CALLBACK_MAX_BODY", "4096");
  std::ofstream(folder / "hosts") << "api.example, *.interno.example, 10.0.0.0/8\n";
  env_.Set("QUORVANE_CALLBACK_HOSTS_FILE", folder / "hosts");
  env_.Set("QUORVANE_CALLBACK_TIMEOUT_SECONDS", "1");
  env_.Set("QUORVANE_SCHEDULER_CONCURRENCY", "1");
  const SchedulerSettings settings = SchedulerSettings::FromEnvironment();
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
  env_.Set("QUORVANE_CALLBACK_HOSTS", "api.example, https://outro.example");
  try {
    SchedulerSettings::FromEnvironment();
    ADD_FAILURE() << "taken";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "QUORVANE_CALLBACK_HOSTS: invalid entry \"https://outro.example\": not a host name, *.domain pattern or "
              "address range");
  }
}

TEST_F(SettingsTest, RefusesValuesOfTheWrongForm) {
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
    data::ScopedEnv one;
    one.Set(name, value);
    try {
      SchedulerSettings::FromEnvironment();
      ADD_FAILURE() << name << "=" << value << " was taken";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace scheduling
