// The console's files through an App in process, as the module registers them: each file with its type and the
// protective headers, the redirect to the folder's "/", and a table of hostile paths that must all end in 404
// without reaching a file outside the fixed set (a secret beside the files, a link out of the folder, a folder).
#include "ops/console_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/web/middlewares.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

namespace fs = std::filesystem;
using support::WriteFile;

constexpr const char* kPath = "/quorvane/console";

class ConsoleControllerTest : public ::testing::Test {
 protected:
  ConsoleControllerTest() {
    fs::create_directories(console_);
    WriteFile(console_ / "index.html", "<!DOCTYPE html><title>c</title>");
    WriteFile(console_ / "console.css", "body{}");
    WriteFile(console_ / "console.js", "'use strict';");
    WriteFile(console_ / "favicon.svg", "<svg/>");
    WriteFile(console_ / "secret.txt", "beside the files");
    WriteFile(console_ / ".hidden", "a dot file");
    WriteFile(root_ / "outside.txt", "outside the folder");
    app_.SetPrefix("/quorvane/api");
    app_.Use(web::HandleException());
    app_.Get("ping", [](web::Request&, web::Response& response) { response.Send("pong"); });
    ConsoleController::Registry(app_, kPath, console_);
  }

  web::Response Get(const std::string& target) {
    web::Request request({"GET", target, "HTTP/1.1", {}, "", "127.0.0.1"});
    web::Response response;
    app_.Handle(request, response);
    response.Finish();
    return response;
  }

  support::TempFolder root_;
  fs::path console_ = fs::path(root_.path()) / "app" / "console";
  web::App app_;
};

void ExpectProtected(const web::Response& response, const std::string& what) {
  EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff") << what;
  EXPECT_EQ(response.Header("Content-Security-Policy"), ConsoleController::kContentSecurityPolicy) << what;
}

TEST_F(ConsoleControllerTest, ServesEachFileWithItsTypeAndTheProtectiveHeaders) {
  struct Case {
    const char* target;
    const char* content_type;
    const char* body;
  };
  const Case cases[] = {
      {"/quorvane/console/", "text/html; charset=utf-8", "<!DOCTYPE html><title>c</title>"},
      {"/quorvane/console/index.html", "text/html; charset=utf-8", "<!DOCTYPE html><title>c</title>"},
      {"/quorvane/console/console.css", "text/css; charset=utf-8", "body{}"},
      {"/quorvane/console/console.js", "application/javascript; charset=utf-8", "'use strict';"},
      {"/quorvane/console/favicon.svg", "image/svg+xml", "<svg/>"},
      {"/QUORVANE/Console/console.js", "application/javascript; charset=utf-8", "'use strict';"},
  };
  for (const Case& c : cases) {
    web::Response response = Get(c.target);
    EXPECT_EQ(response.Status(), 200) << c.target;
    EXPECT_EQ(response.Header("Content-Type"), c.content_type) << c.target;
    EXPECT_EQ(response.Body(), c.body) << c.target;
    ExpectProtected(response, c.target);
  }
  // The policy allows nothing from elsewhere and no inline script.
  EXPECT_TRUE(ConsoleController::kContentSecurityPolicy.starts_with("default-src 'self';"));
  EXPECT_EQ(ConsoleController::kContentSecurityPolicy.find("unsafe"), std::string_view::npos);
}

TEST_F(ConsoleControllerTest, TheFolderWithoutItsSlashIsRedirected) {
  web::Response response = Get("/quorvane/console");
  EXPECT_EQ(response.Status(), 301);
  EXPECT_EQ(response.Header("Location"), "/quorvane/console/");
  EXPECT_EQ(response.Body(), "");
  ExpectProtected(response, "redirect");
}

TEST_F(ConsoleControllerTest, HostilePathsFindNothing) {
  fs::remove(console_ / "console.js");
  fs::create_symlink(root_ / "outside.txt", console_ / "console.js");
  fs::remove(console_ / "console.css");
  fs::create_directory(console_ / "console.css");
  const char* const kTargets[] = {
      "/quorvane/console/secret.txt",                      // a file beside the console's, not one of them
      "/quorvane/console/.hidden",                         // a dot file
      "/quorvane/console/%2ehidden",                       // the same, encoded
      "/quorvane/console/..",                              // the folder above
      "/quorvane/console/%2e%2e",                          // the same, encoded
      "/quorvane/console/..%2foutside.txt",                // a file above, the slash encoded
      "/quorvane/console/%2e%2e%2f%2e%2e%2fetc%2fpasswd",  // further up
      "/quorvane/console/../outside.txt",                  // a dot segment the router never resolves
      "/quorvane/console/%2fetc%2fpasswd",                 // an absolute path
      "/quorvane/console/index.html%00.css",               // a NUL inside the name
      "/quorvane/console/index.html%00",                   // a NUL at its end
      "/quorvane/console/app/index.html",                  // a folder below
      "/quorvane/console/console.js",                      // a link out of the folder
      "/quorvane/console/console.css",                     // a folder with a file's name
      "/quorvane/console/INDEX.HTML",                      // names are exact
      "/quorvane/console/index.html.bak",
      "/quorvane/api/../console/index.html",
      "/quorvane/consolex/index.html",
  };
  for (const char* target : kTargets) {
    web::Response response = Get(target);
    EXPECT_EQ(response.Status(), 404) << target;
    EXPECT_EQ(response.Body(), R"({"error":"Rota não encontrada"})") << target;
  }
  // The API beside the console is untouched.
  EXPECT_EQ(Get("/quorvane/api/ping").Body(), "pong");
}

TEST_F(ConsoleControllerTest, AFolderReachedThroughALinkIsServed) {
  const fs::path linked = fs::path(root_.path()) / "linked";
  fs::create_directory_symlink(console_, linked);
  ASSERT_TRUE(ConsoleController::Read(linked, "console.js"));
  EXPECT_EQ(ConsoleController::Read(linked, "console.js")->content, "'use strict';");
  EXPECT_FALSE(ConsoleController::Read(fs::path(root_.path()) / "missing", "console.js"));
}

TEST_F(ConsoleControllerTest, RoutesLieOutsideThePrefixAndPassTheTokenCheck) {
  const auto routes = app_.Routes();
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_TRUE(routes[0].below_prefix);
  EXPECT_EQ(routes[1].pattern, "/quorvane/console");
  EXPECT_FALSE(routes[1].below_prefix);
  EXPECT_EQ(routes[2].pattern, "/quorvane/console/:file");
  EXPECT_FALSE(routes[2].below_prefix);
  EXPECT_EQ(ConsoleController::SkipRoutes(kPath),
            (std::vector<std::string>{"/quorvane/console", "/quorvane/console/:file"}));
}

}  // namespace
}  // namespace ops
