// The console through the real host on a fresh database: its files over HTTP without a token (and nothing else
// without one), then headless Chromium driven through the page by tests/e2e/console_browser.js, which signs in with
// a minted token, creates, finds, runs, edits and deletes a schedule against a loopback receiver, and leaves a
// screenshot of the console in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/callback_receiver.h"
#include "support/child_process.h"
#include "support/db_fixture.h"
#include "support/host_process.h"

namespace {

using namespace std::chrono_literals;

const std::string kScreenshot = QUORVANE_BINARY_DIR "/console.png";
constexpr const char* kCsp =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

class ConsoleThroughTheHost : public ::testing::Test {
 protected:
  ConsoleThroughTheHost() : host_(Options()) {}

  e2e::HostOptions Options() {
    e2e::HostOptions options = e2e::ModuleOptions(db_.WriteSetupFile({{"urlBase", receiver_.BaseUrl()}}));
    e2e::AddTokenKey(options);
    return options;
  }

  std::string Base() const { return "http://" + host_.Host() + ":" + std::to_string(host_.Port()); }

  e2e::CallbackReceiver receiver_;
  support::DbFixture db_;
  e2e::HostProcess host_;
};

TEST_F(ConsoleThroughTheHost, FilesAreServedWithoutATokenAndNothingElseIs) {
  struct File {
    const char* target;
    const char* content_type;
  };
  const File files[] = {{"/quorvane/console/", "text/html; charset=utf-8"},
                        {"/quorvane/console/index.html", "text/html; charset=utf-8"},
                        {"/quorvane/console/console.css", "text/css; charset=utf-8"},
                        {"/quorvane/console/console.js", "application/javascript; charset=utf-8"},
                        {"/quorvane/console/favicon.svg", "image/svg+xml"}};
  for (const File& file : files) {
    const e2e::HttpResponse answer = host_.Send(e2e::HttpRequest("GET", file.target));
    EXPECT_EQ(answer.status, 200) << file.target;
    EXPECT_EQ(answer.Header("content-type"), file.content_type) << file.target;
    EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff") << file.target;
    EXPECT_EQ(answer.Header("content-security-policy"), kCsp) << file.target;
    EXPECT_FALSE(answer.body.empty()) << file.target;
  }
  // The page loads its script and style from files, never inline.
  const std::string page = host_.Send(e2e::HttpRequest("GET", "/quorvane/console/")).body;
  EXPECT_NE(page.find(R"(<script src="console.js" defer></script>)"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("style="), std::string::npos);
  EXPECT_EQ(page.find(R"(src="http)"), std::string::npos) << "nothing from another origin";
  EXPECT_EQ(page.find(R"(href="http)"), std::string::npos) << "nothing from another origin";

  const e2e::HttpResponse redirect = host_.Send(e2e::HttpRequest("GET", "/quorvane/console"));
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.Header("location"), "/quorvane/console/");

  // A name the console does not have is 404; a path that is no console route at all meets the token check first.
  const std::pair<const char*, int> kHostile[] = {{"/quorvane/console/..%2f..%2fapi%2fagendamentos", 404},
                                                  {"/quorvane/console/%2e%2e", 404},
                                                  {"/quorvane/console/index.html%00", 404},
                                                  {"/quorvane/console/.hidden", 404},
                                                  {"/quorvane/console/%2fetc%2fpasswd", 404},
                                                  {"/quorvane/console/../api/agendamentos", 401},
                                                  {"/quorvane/console/a/../../api/agendamentos", 401}};
  for (const auto& [target, status] : kHostile) {
    const e2e::HttpResponse answer = host_.Send(e2e::HttpRequest("GET", target));
    EXPECT_EQ(answer.status, status) << target << ": " << answer.body;
  }
  // The API beside it still wants a token.
  EXPECT_EQ(host_.Send(e2e::HttpRequest("GET", "/quorvane/api/agendamentos")).status, 401);
}

TEST_F(ConsoleThroughTheHost, ABrowserSignsInAndRunsAScheduleThroughThePage) {
  std::filesystem::remove(kScreenshot);
  e2e::ChildProcess browser({NODE_EXECUTABLE, QUORVANE_SOURCE_DIR "/tests/e2e/console_browser.js",
                             QUORVANE_SOURCE_DIR "/tools/console-browser", Base(), host_.Token("maria"),
                             receiver_.BaseUrl(), kScreenshot});
  // A generous bound for a slow machine; the script itself waits on conditions of the page.
  const std::optional<int> exit_code = browser.WaitForExit(4min);
  ASSERT_TRUE(exit_code.has_value()) << "the browser run did not end:\n" << browser.Stderr();
  EXPECT_EQ(*exit_code, 0) << browser.Stderr();
  EXPECT_GE(receiver_.Calls(), 2u);
  ASSERT_TRUE(std::filesystem::exists(kScreenshot));
  // A PNG file.
  std::ifstream png(kScreenshot, std::ios::binary);
  char signature[8] = {};
  png.read(signature, sizeof signature);
  EXPECT_EQ(std::string(signature, sizeof signature), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
