// Which origins the deployment allows: the configured list, "*", and by default the service's own base URLs.
#include "host/origin_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "data/scoped_env.h"
#include "support/temp_folder.h"

namespace host {
namespace {

TEST(OriginOfTest, ReducesAUrlToItsOrigin) {
  // Scheme and host go to lower case, and blanks, path, query and fragment are dropped. A port is
  // dropped only when it is the default of its own scheme: 443 goes from https, but 80 stays
  // there. Other schemes, a missing host, user information and an empty or non-numeric port give
  // no origin.
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"https://app.example", "https://app.example"},
      {"HTTPS://App.Example:443/tela?x=1#y", "https://app.example"},
      {"http://app.example:80/", "http://app.example"},
      {"http://app.example:8080", "http://app.example:8080"},
      {"https://app.example:80", "https://app.example:80"},
      {" http://127.0.0.1:8301/ ", "http://127.0.0.1:8301"},
      {"http://[::1]:8316/api", "http://[::1]:8316"},
      {"http://[::1]", "http://[::1]"},
      {"ftp://app.example", std::nullopt},
      {"app.example", std::nullopt},
      {"null", std::nullopt},
      {"/", std::nullopt},
      {"http://", std::nullopt},
      {"http://:80", std::nullopt},
      {"http://user@app.example", std::nullopt},
      {"http://app.example:porta", std::nullopt},
      {"http://app.example:", std::nullopt},
  };
  for (const auto& [url, origin] : rows)
    EXPECT_EQ(OriginOf(url), origin) << url;
}

TEST(OriginPolicyTest, ListAllowsItsOriginsOnly) {
  // Entries are split at commas and trimmed, and empty ones are skipped, so this text yields two
  // origins.
  const auto policy = OriginPolicy::FromList(" https://app.example/ ,, http://localhost:5173");
  for (const char* allowed : {"https://app.example", "https://APP.example:443", "http://localhost:5173"})
    EXPECT_TRUE(policy.Allows(allowed)) << allowed;
  for (const char* refused : {"http://app.example", "https://app.example:8443", "http://localhost", "null", ""})
    EXPECT_FALSE(policy.Allows(refused)) << refused;
}

TEST(OriginPolicyTest, StarAllowsAnyStatedOrigin) {
  // The star works beside other entries and in any position.
  const auto policy = OriginPolicy::FromList("https://app.example, *");
  EXPECT_TRUE(policy.Allows("https://outro.example"));
  // Browsers send the word "null" as the origin of a document that has none of its own; a blank
  // value, below, counts as no origin stated.
  EXPECT_TRUE(policy.Allows("null"));
  EXPECT_FALSE(policy.Allows(" "));
}

TEST(OriginPolicyTest, AnEntryThatIsNoOriginStopsStartUp) {
  // One bad entry rejects the whole list, even after a good one. "null" cannot be listed, although
  // the star lets it through.
  for (const char* list : {"app.example", "https://app.example, *.example", "null"}) {
    try {
      OriginPolicy::FromList(list);
      ADD_FAILURE() << list << " accepted";
    } catch (const std::invalid_argument& error) {
      // The message must name the setting, so that whoever starts the service knows what to
      // correct.
      EXPECT_NE(std::string(error.what()).find("QUORVANE_CORS_ORIGINS"), std::string::npos) << error.what();
    }
  }
  // An empty list is no error; it just allows nothing.
  EXPECT_FALSE(OriginPolicy::FromList("").Allows("https://app.example"));
}

class DeploymentOriginPolicyTest : public ::testing::Test {
 protected:
  // Both variables are cleared so that values from the environment of the test run cannot replace
  // the defaults.
  DeploymentOriginPolicyTest() {
    env_.Clear("QUORVANE_CORS_ORIGINS");
    env_.Clear("QUORVANE_CORS_ORIGINS_FILE");
  }
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // policy is made from it.
  void WriteSetup(const nlohmann::json& setup) { std::ofstream(setup_file_) << setup.dump(); }

  data::ScopedEnv env_;
  support::TempFolder folder_;
  std::string setup_file_ = folder_ / "setup.json";
  // The path is looked up on demand, so a test can write the file after the fixture exists, or not
  // at all.
  scheduling::BaseURL base_url_{[this] { return std::filesystem::path(setup_file_); }};
};

TEST_F(DeploymentOriginPolicyTest, DefaultsToTheOriginsOfTheBaseUrls) {
  WriteSetup({{"urlBase", "http://interno.example:8301"}, {"urlBaseExterna", "https://portal.example/servicos/"}});
  const auto policy = DeploymentOriginPolicy(base_url_);
  for (const char* allowed : {"http://interno.example:8301", "https://portal.example"})
    EXPECT_TRUE(policy->Allows(allowed)) << allowed;
  for (const char* refused : {"http://interno.example", "http://portal.example", "https://outro.example"})
    EXPECT_FALSE(policy->Allows(refused)) << refused;
}

TEST_F(DeploymentOriginPolicyTest, UnsetBaseUrlsAllowNothing) {
  // One address is null and the other absent; both count as unset.
  WriteSetup({{"urlBase", nullptr}});
  EXPECT_FALSE(DeploymentOriginPolicy(base_url_)->Allows("https://portal.example"));
}

TEST_F(DeploymentOriginPolicyTest, WithoutTheSetupFileTheDefaultCannotBeMade) {
  // No WriteSetup here: a missing file is an error, unlike a file without addresses.
  EXPECT_THROW(DeploymentOriginPolicy(base_url_), std::runtime_error);
}

TEST_F(DeploymentOriginPolicyTest, TheSettingReplacesTheBaseUrls) {
  WriteSetup({{"urlBase", "http://interno.example:8301/"}});
  env_.Set("QUORVANE_CORS_ORIGINS", "https://app.example");
  auto policy = DeploymentOriginPolicy(base_url_);
  EXPECT_TRUE(policy->Allows("https://app.example"));
  EXPECT_FALSE(policy->Allows("http://interno.example:8301"));

  // The first variable is cleared so that the list can only come from the file named by the
  // second.
  env_.Clear("QUORVANE_CORS_ORIGINS");
  // The line break after the star must not keep it from being recognised.
  std::ofstream(folder_ / "origins") << "*\n";
  env_.Set("QUORVANE_CORS_ORIGINS_FILE", folder_ / "origins");
  EXPECT_TRUE(DeploymentOriginPolicy(base_url_)->Allows("https://qualquer.example"));
}

}  // namespace
}  // namespace host
