// Authentication and CORS of the service module as the real host serves them.
#include <gtest/gtest.h>

#include <functional>

#include "support/host_process.h"

namespace {

const std::string kModule = QUORVANE_BINARY_DIR "/agendamento.so";
constexpr char kInternalOrigin[] = "http://127.0.0.1:8301";

e2e::HostOptions ServiceOptions() {
  e2e::HostOptions options;
  options.module = kModule;
  options.setup =
      nlohmann::json{{"urlBase", std::string(kInternalOrigin) + "/"}, {"urlBaseExterna", "https://portal.example/"}};
  options.environment = {{"QUORVANE_SCHEDULER", "off"}};
  e2e::AddTokenKey(options);
  return options;
}

// QUORVANE_CORS_ORIGINS is not set: the allowed origins are those of the setup file's base URLs.
class AuthenticatedService : public ::testing::Test {
 protected:
  e2e::HostProcess host_{ServiceOptions()};
};

TEST_F(AuthenticatedService, HealthNeedsNoTokenAndTheLogDoes) {
  EXPECT_EQ(host_.Send(e2e::HttpRequest("GET", "/quorvane/api/ping")).status, 200);

  auto answer = host_.Send(e2e::HttpRequest("GET", "/quorvane/api/log"));
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Token não informado"}}));
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");

  answer = host_.Send(
      e2e::HttpRequest("GET", "/quorvane/api/log").Header("Authorization", "Bearer " + host_.Token("teste")));
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(answer.Json().is_array());

  const auto foreign = e2e::MinterFor(e2e::NewTokenKey())("teste");
  answer = host_.Send(e2e::HttpRequest("GET", "/quorvane/api/log").Header("Cookie", "_token=" + foreign));
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Token inválido"}}));
}

TEST_F(AuthenticatedService, PreflightIsAnsweredWithTheCorsHeaders) {
  auto answer = host_.Send(e2e::HttpRequest("OPTIONS", "/quorvane/api/agendamentos").Header("Origin", kInternalOrigin));
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.Header("access-control-allow-origin"), kInternalOrigin);
  EXPECT_EQ(answer.Header("access-control-allow-credentials"), "true");
  EXPECT_EQ(answer.Header("access-control-allow-methods"), "GET, POST, PUT, DELETE, PATCH, OPTIONS");
  EXPECT_EQ(answer.Header("access-control-expose-headers"), "");
  EXPECT_NE(answer.Header("access-control-allow-headers").value_or("").find("x-exercicio"), std::string::npos);
  EXPECT_EQ(answer.Header("vary"), "Origin");

  answer = host_.Send(e2e::HttpRequest("OPTIONS", "/quorvane/api/log").Header("Origin", "https://outro.example"));
  EXPECT_EQ(answer.status, 204);
  EXPECT_FALSE(answer.Header("access-control-allow-origin"));
}

TEST_F(AuthenticatedService, CookieWritesFromOtherSitesAreRefused) {
  const std::string cookie = "_token=" + host_.Token("teste");
  auto answer = host_.Send(
      e2e::HttpRequest("POST", "/quorvane/api/log").Header("Cookie", cookie).Header("Origin", "https://outro.example"));
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.Json(), nlohmann::json({{"error", "Origem não permitida"}}));

  // From the service's own external base the write passes authentication and meets the route (GET only).
  answer = host_.Send(e2e::HttpRequest("POST", "/quorvane/api/log")
                          .Header("Cookie", cookie)
                          .Header("Origin", "https://portal.example"));
  EXPECT_EQ(answer.status, 405);
}

// Start-up stops before the routes when it cannot authenticate; the host then answers every request 503 with the
// reason, also the health route.
TEST(ServiceWithoutAuthentication, IsNotReady) {
  struct Row {
    const char* what;
    std::function<void(e2e::HostOptions&)> change;
    const char* reason;
  };
  const Row rows[] = {
      {"no token key", [](auto& options) { options.environment.emplace_back("QUORVANE_TOKEN_KEY", ""); },
       "QUORVANE_TOKEN_KEY (or QUORVANE_TOKEN_KEY_FILE) is not set"},
      {"no setup file", [](auto& options) { options.setup.reset(); }, "setup.json not found"},
      {"an allowed origin that is none",
       [](auto& options) { options.environment.emplace_back("QUORVANE_CORS_ORIGINS", "portal.example"); },
       "QUORVANE_CORS_ORIGINS: \"portal.example\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto options = ServiceOptions();
    row.change(options);
    e2e::HostProcess host(options);
    for (const char* path : {"/quorvane/api/ping", "/quorvane/api/log"}) {
      const auto answer = host.Send(e2e::HttpRequest("GET", path));
      EXPECT_EQ(answer.status, 503) << path;
      EXPECT_NE(answer.Json()["error"].get<std::string>().find(row.reason), std::string::npos) << answer.body;
    }
    EXPECT_NE(host.Stderr().find(row.reason), std::string::npos) << host.Stderr();
  }
}

}  // namespace
