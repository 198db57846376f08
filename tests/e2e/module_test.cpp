// Loading, serving and unloading a module in one process, with the trivial module.
#include "quorvane-host/module.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "quorvane-host/http_server.h"
#include "support/http_client.h"

namespace webhost {
namespace {

// Serves a loaded module the way the executable does, on a free port of 127.0.0.1.
e2e::HttpResponse ServeOnce(const Module& module, const std::string& target) {
  // The handler holds the module by reference, which is sound because the server is stopped before
  // this function returns and the caller still owns the module.
  HttpServer server(
      [&module](const qv_request& request, const qv_response_writer& writer) { module.Serve(request, writer); });
  // Port 0 lets the system choose a free port, so Port() is read only after Start.
  server.Start("127.0.0.1", 0);
  auto response = e2e::Fetch("127.0.0.1", server.Port(), e2e::HttpRequest("GET", target));
  EXPECT_TRUE(server.Stop());
  return response;
}

TEST(ModuleTest, LoadsServesUnloadsAndLoadsAgain) {
  // The module leaves scope at the end of each round, so the second round loads it anew after the
  // first was released.
  for (int round = 0; round < 2; ++round) {
    auto module = Module::Load(TRIVIAL_MODULE);
    // The path is compared in canonical form, with symbolic links and relative parts resolved.
    EXPECT_EQ(module->Path(), std::filesystem::canonical(TRIVIAL_MODULE).string());
    EXPECT_EQ(module->Description(), "trivial test module");
    EXPECT_FALSE(module->NotReadyReason());
    const auto response = ServeOnce(*module, "/");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Json(), nlohmann::json({{"ok", true}}));
  }
}

TEST(ModuleTest, ANotReadyModuleIsAnswered503WithItsReason) {
  ::setenv("TRIVIAL_MODULE_NOT_READY", "configuração ausente", 1);
  // The variable is set only around the load. The 503 answers below therefore rest on the reason
  // taken at that time, and later tests in this process load a ready module.
  auto module = Module::Load(TRIVIAL_MODULE);
  ::unsetenv("TRIVIAL_MODULE_NOT_READY");
  EXPECT_EQ(module->NotReadyReason(), "configuração ausente");
  // The reason is answered whatever the path, including "/", which a ready module answers with
  // 200.
  for (const char* target : {"/", "/echo", "/qualquer/coisa"}) {
    const auto response = ServeOnce(*module, target);
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.Json(), nlohmann::json({{"error", "configuração ausente"}}));
  }
}

TEST(ModuleTest, AFailedModuleCallIsAnswered500) {
  auto module = Module::Load(TRIVIAL_MODULE);
  // The trivial module fails on this path; the client gets a general text in the usual error
  // object.
  const auto response = ServeOnce(*module, "/fail");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.Json(), nlohmann::json({{"error", "Erro interno do servidor"}}));
}

// Two kinds of bad path: one whose folder does not exist, and an existing file that is no shared
// library.
TEST(ModuleTest, RefusesWhatIsNotAModule) {
  const auto folder = std::filesystem::path(::testing::TempDir());
  const auto text_file = folder / "not_a_module.so";
  std::ofstream(text_file) << "texto";
  const std::string missing = (folder / "missing" / "module.so").string();
  for (const std::string& path : {missing, text_file.string()}) {
    try {
      // A load that returns reaches ADD_FAILURE; an exception of another type is not caught here
      // and fails the test as well.
      Module::Load(path);
      ADD_FAILURE() << path << " loaded";
    } catch (const ModuleError& error) {
      EXPECT_NE(std::string(error.what()).find("cannot load module"), std::string::npos) << error.what();
      // The message has to name the file, so that whoever reads it knows which module was refused.
      EXPECT_NE(std::string(error.what()).find(std::filesystem::path(path).filename().string()), std::string::npos);
    }
  }
  std::filesystem::remove(text_file);
}

}  // namespace
}  // namespace webhost
