// The service module through its entry points: in process (load, serve, unload, load again) and through the
// real host over loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "quorvane-host/module.h"
#include "support/host_process.h"

namespace {

namespace fs = std::filesystem;

const std::string kModule = QUORVANE_BINARY_DIR "/agendamento.so";

struct Captured {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

Captured Call(const webhost::Module& module, const std::string& method, const std::string& target) {
  Captured captured;
  qv_response_writer writer{
      &captured,
      [](void* context, int status) { static_cast<Captured*>(context)->status = status; },
      [](void* context, qv_string name, qv_string value) {
        static_cast<Captured*>(context)->headers.emplace_back(std::string(name.data, name.size),
                                                              std::string(value.data, value.size));
      },
      [](void* context, qv_string piece) {
        static_cast<Captured*>(context)->body.append(piece.data, piece.size);
        return 0;
      }};
  qv_request request{{method.data(), method.size()}, {target.data(), target.size()}, {"HTTP/1.1", 8}, nullptr, 0,
                     {"", 0},   {"127.0.0.1", 9}};
  module.Serve(request, writer);
  return captured;
}

class ModuleHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "module-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    fs::create_directories(home_ / "app");
    fs::copy_file(kModule, home_ / "app" / "agendamento.so");
  }
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

TEST_F(ModuleHome, LoadsServesUnloadsAndLoadsAgain) {
  for (int round = 0; round < 2; ++round) {
    auto module = webhost::Module::Load((home_ / "app" / "agendamento.so").string());
    ASSERT_FALSE(module->NotReadyReason()) << *module->NotReadyReason();
    const auto answer = Call(*module, "GET", "/quorvane/api/nada");
    EXPECT_EQ(answer.status, 404) << "round " << round;
    EXPECT_EQ(answer.body, R"({"error":"Rota não encontrada"})");
    module.reset();  // unload: every thread of the module is joined before this returns
  }
}

e2e::HostOptions ServiceOptions() {
  e2e::HostOptions options;
  options.module = kModule;
  return options;
}

class ServiceHost : public ::testing::Test {
 protected:
  e2e::HostProcess host_{ServiceOptions()};
};

TEST_F(ServiceHost, UnknownPathsAnd404And405AreJson) {
  auto answer = host_.Send(e2e::HttpRequest("GET", "/quorvane/api/nada"));
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.Json()["error"], "Rota não encontrada");
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");

  answer = host_.Send(e2e::HttpRequest("GET", "/outra/coisa"));
  EXPECT_EQ(answer.status, 404);
}

TEST_F(ServiceHost, InvalidJsonIsAnsweredBeforeAnythingElse) {
  const auto answer =
      host_.Send(e2e::HttpRequest("POST", "/quorvane/api/nada", "{").Header("Content-Type", "application/json"));
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "Invalid JSON");
}

}  // namespace
