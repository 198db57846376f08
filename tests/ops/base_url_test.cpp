/*
 * Checks how service URLs and the allowed web origins are derived from the two base URLs in
 * setup.json. BaseURL gets the file's path from a callback and reads the file on every call, so a
 * test can rewrite it between two calls. The anonymous access request and the default origin
 * policy both build on BaseURL, and so fail when it does.
 */
#include "ops/base_url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "data/scoped_env.h"
#include "ops/anonymous_access.h"
#include "ops/ops_settings.h"
#include "platform/settings/reader.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

class BaseUrlTest : public testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next call reads it.
  void Write(const std::string& bytes) const { std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes; }

  support::TempFolder folder_;
  std::string file_ = folder_ / "setup.json";
  BaseURL base_url_{[this] { return std::filesystem::path(file_); }};
};

TEST_F(BaseUrlTest, EndsEachBaseInOneSlash) {
  // The values are pasted into the document as raw JSON, which is why the strings carry their own
  // quotes. Null and empty text both give "/", and a number is taken as its text.
  const std::pair<std::string, std::string> cases[] = {
      {R"("http://srv:8301")", "http://srv:8301/"},
      {R"("http://srv:8301/")", "http://srv:8301/"},
      {R"("")", "/"},
      {"null", "/"},
      {"8301", "8301/"},
  };
  for (const auto& [value, expected] : cases) {
    Write(R"({"urlBase": )" + value + R"(, "urlBaseExterna": )" + value + "}");
    EXPECT_EQ(base_url_.GetBaseURLInterna(), expected) << value;
    EXPECT_EQ(base_url_.GetBaseURLExterna(), expected) << value;
  }
}

TEST_F(BaseUrlTest, ServiceUrlsFollowTheChosenBase) {
  Write(R"({"urlBase": "http://interno:8301", "urlBaseExterna": "https://externo.example/"})");
  EXPECT_EQ(base_url_.Auth(true), "http://interno:8301/api/auth/");
  // The second argument makes no difference to the URL.
  EXPECT_EQ(base_url_.Auth(true, true), base_url_.Auth(true, false));
  EXPECT_EQ(base_url_.Auth(false), "https://externo.example/api/auth/");
  EXPECT_EQ(base_url_.Agendamento(true), "http://interno:8301/api/agendamentos/");
  EXPECT_EQ(base_url_.Agendamento(false, true), "https://externo.example/api/agendamentos/");
}

TEST_F(BaseUrlTest, MissingMembersGiveTheRootPath) {
  Write("{}");
  EXPECT_EQ(base_url_.GetBaseURLInterna(), "/");
  EXPECT_EQ(base_url_.Auth(true), "/api/auth/");
}

TEST_F(BaseUrlTest, ReadsTheFileAnewOnEveryCall) {
  Write(R"({"urlBase": "http://a/"})");
  EXPECT_EQ(base_url_.GetBaseURLInterna(), "http://a/");
  Write(R"({"urlBase": "http://b/"})");
  EXPECT_EQ(base_url_.GetBaseURLInterna(), "http://b/");
}

TEST_F(BaseUrlTest, TextWithoutUtf8IsReadAsTheAnsiCodePage) {
  // The byte E7 followed by "o" isn't valid UTF-8, so the file falls back to the ANSI code page,
  // where E7 is "ç".
  Write("{\"urlBase\": \"http://servi\xE7o/\"}");
  EXPECT_EQ(base_url_.GetBaseURLInterna(), "http://serviço/");
}

TEST_F(BaseUrlTest, MissingOrBrokenFileRaises) {
  try {
    base_url_.Auth(true);
    FAIL() << "no error without the file";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), file_ + " not found");
  }
  // Valid JSON, but not an object, so it counts as broken.
  Write("[1, 2]");
  EXPECT_THROW(base_url_.GetBaseURLInterna(), std::runtime_error);
  // Both bases are read before one is chosen: a broken external base fails the internal URL too.
  Write(R"({"urlBase": "http://a/", "urlBaseExterna": {}})");
  EXPECT_THROW(base_url_.Auth(true), std::runtime_error);
}

TEST_F(BaseUrlTest, AnonymousRequestAsksForAnInsecureCookieOnlyWithoutHttps) {
  Write(R"({"urlBase": "http://interno:8301/"})");
  // An empty or blank address falls back to the internal base. The parameter is left out when the
  // address contains "https", as the last case shows even for its path.
  const std::pair<std::string, std::string> cases[] = {
      {"", "http://interno:8301/api/auth/anonymous?unsecure=S"},
      {"  ", "http://interno:8301/api/auth/anonymous?unsecure=S"},
      {"http://auth:8301/api/auth/", "http://auth:8301/api/auth/anonymous?unsecure=S"},
      {"https://auth/api/auth/", "https://auth/api/auth/anonymous"},
      {"http://auth/https/api/auth/", "http://auth/https/api/auth/anonymous"},
  };
  for (const auto& [auth_url, expected] : cases) {
    EXPECT_EQ(AnonymousAccess::GetAnonymousRequest(auth_url, base_url_)->FullRequestUrl(), expected) << auth_url;
  }
}

// No setup file is written here. Only the blank address needs the base and raises; a given address
// is used without reading the file.
TEST_F(BaseUrlTest, AnonymousRequestRaisesWhatTheBaseRaises) {
  EXPECT_THROW(AnonymousAccess::GetAnonymousRequest("", base_url_), std::runtime_error);
  EXPECT_NO_THROW(AnonymousAccess::GetAnonymousRequest("http://auth/", base_url_));
}

// Builds the policy from the process's environment and a setup file. Both variables are cleared
// first, so that each test begins with no origins set from outside.
class DeploymentOriginPolicyTest : public ::testing::Test {
 protected:
  DeploymentOriginPolicyTest() {
    env_.Clear("QUORVANE_CORS_ORIGINS");
    env_.Clear("QUORVANE_CORS_ORIGINS_FILE");
  }
  void WriteSetup(const nlohmann::json& setup) { std::ofstream(setup_file_) << setup.dump(); }
  // The policy of the settings in the process's environment, read as the module reads them when it loads.
  std::shared_ptr<const web::OriginPolicy> Policy() const {
    // The settings are read again on each call, so a test can change the environment and ask for a
    // new policy.
    return DeploymentOriginPolicy(base_url_, OpsSettings::Read(settings::Reader::Process()).cors_origins.Get());
  }

  data::ScopedEnv env_;
  support::TempFolder folder_;
  std::string setup_file_ = folder_ / "setup.json";
  BaseURL base_url_{[this] { return std::filesystem::path(setup_file_); }};
};

TEST_F(DeploymentOriginPolicyTest, DefaultsToTheOriginsOfTheBaseUrls) {
  // Only scheme, host and port count: the path "/servicos/" is dropped, and the internal host
  // without its port, or the portal over plain http, is refused.
  WriteSetup({{"urlBase", "http://interno.example:8301"}, {"urlBaseExterna", "https://portal.example/servicos/"}});
  const auto policy = Policy();
  for (const char* allowed : {"http://interno.example:8301", "https://portal.example"})
    EXPECT_TRUE(policy->Allows(allowed)) << allowed;
  for (const char* refused : {"http://interno.example", "http://portal.example", "https://outro.example"})
    EXPECT_FALSE(policy->Allows(refused)) << refused;
}

TEST_F(DeploymentOriginPolicyTest, UnsetBaseUrlsAllowNothing) {
  // One base is null and the other missing; neither yields an origin.
  WriteSetup({{"urlBase", nullptr}});
  EXPECT_FALSE(Policy()->Allows("https://portal.example"));
}

TEST_F(DeploymentOriginPolicyTest, WithoutTheSetupFileTheDefaultCannotBeMade) {
  // With no origins set, the policy needs the base URLs, so the missing file's error comes
  // through.
  EXPECT_THROW(Policy(), std::runtime_error);
}

TEST_F(DeploymentOriginPolicyTest, TheSettingReplacesTheBaseUrls) {
  WriteSetup({{"urlBase", "http://interno.example:8301/"}});
  // The setting replaces the default instead of adding to it, so the origin of urlBase is now
  // refused.
  env_.Set("QUORVANE_CORS_ORIGINS", "https://app.example");
  auto policy = Policy();
  EXPECT_TRUE(policy->Allows("https://app.example"));
  EXPECT_FALSE(policy->Allows("http://interno.example:8301"));

  // Cleared so that the origins come from the file alone.
  env_.Clear("QUORVANE_CORS_ORIGINS");
  // The line end after the star must not become part of the value; the star allows an origin named
  // nowhere.
  std::ofstream(folder_ / "origins") << "*\n";
  env_.Set("QUORVANE_CORS_ORIGINS_FILE", folder_ / "origins");
  EXPECT_TRUE(Policy()->Allows("https://qualquer.example"));
}

}  // namespace
}  // namespace ops
