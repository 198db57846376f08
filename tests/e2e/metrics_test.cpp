// The metrics route through the real host: its secret, its absence without the setting, and the counts of a known
// sequence of requests as a scraper reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/db_fixture.h"
#include "support/host_process.h"
#include "support/metrics_text.h"

namespace {

using e2e::HttpRequest;
using e2e::HttpResponse;
using support::MetricsText;

constexpr char kApi[] = "/quorvane/api";
constexpr char kSecret[] = "segredo-do-coletor";

using Environment = std::vector<std::pair<std::string, std::string>>;

// The scheduler is off in both settings, so nothing but the test's own requests moves the
// counters; the caller's variables are appended after it.
e2e::HostOptions ServiceOptions(const support::DbFixture& db, const Environment& environment) {
  e2e::HostOptions options = e2e::ModuleOptions(db.WriteSetupFile());
  options.environment = {{"QUORVANE_SCHEDULER", "off"}};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  e2e::AddTokenKey(options);
  return options;
}

// The secret comes from a file, as deployments give secrets.
std::string SecretFile(const support::DbFixture& db) {
  // The stream is a temporary, so it is flushed and closed at the end of its statement, before the
  // path reaches the host. The file ends in a line break that the tests leave out of the header
  // they send, so the host has to compare without it.
  const auto file = db.Folder() / "metrics.secret";
  std::ofstream(file) << kSecret << "\n";
  return file.string();
}

// TEST_F default-constructs its fixture, so the choice between the two settings is made by the
// subclasses below.
class Metrics : public ::testing::Test {
 protected:
  // With metrics off no secret file is written and the variable is absent, not merely empty.
  explicit Metrics(bool metrics_on)
      : host_(ServiceOptions(
            db_, metrics_on ? Environment{{"QUORVANE_METRICS_TOKEN_FILE", SecretFile(db_)}} : Environment{})) {}

  // An empty authorization sends no header at all, which is how the tests ask without credentials.
  HttpResponse Get(const std::string& path, const std::string& authorization = {}) {
    HttpRequest request("GET", kApi + path);
    if (!authorization.empty()) request.Header("Authorization", authorization);
    return host_.Send(request);
  }
  std::string UserToken() { return "Bearer " + host_.Token("maria"); }

  // Must stay declared before host_: the host's options are built from this database and its
  // folder, and members are destroyed in reverse, so the host goes first.
  support::DbFixture db_{support::TestDatabase::kAgendamento};
  e2e::HostProcess host_;
};

class MetricsOn : public Metrics {
 protected:
  MetricsOn() : Metrics(true) {}
};

class MetricsOff : public Metrics {
 protected:
  MetricsOff() : Metrics(false) {}
};

// Each test has a host process of its own, so the counters start from zero. The requests use
// ASSERT because one unexpected answer would make the counts below meaningless.
TEST_F(MetricsOn, ScrapeCountsEachRequestByRouteTemplateMethodAndStatus) {
  ASSERT_EQ(Get("/ping").status, 200);
  ASSERT_EQ(Get("/ping").status, 200);
  ASSERT_EQ(Get("/agendamentos", UserToken()).status, 200);
  ASSERT_EQ(Get("/AGENDAMENTOS/", UserToken()).status, 200);  // the same route, however the path is spelt
  ASSERT_EQ(Get("/nada/de/nada", UserToken()).status, 404);
  // Refused for want of a token, yet counted under its route and not as "unmatched".
  ASSERT_EQ(Get("/agendamentos").status, 401);
  ASSERT_EQ(host_.Send(HttpRequest("DELETE", std::string(kApi) + "/ping").Header("Authorization", UserToken())).status,
            405);

  const HttpResponse scrape = Get("/metrics", std::string("Bearer ") + kSecret);
  ASSERT_EQ(scrape.status, 200) << scrape.body;
  EXPECT_EQ(scrape.Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  const MetricsText text(scrape.body);

  struct Case {
    const char* route;
    const char* method;
    const char* status;
    double count;
  };
  // The scrape itself is counted once it is answered, so it shows only in the next one.
  const Case cases[] = {
      {"/ping", "GET", "200", 2},     {"/agendamentos", "GET", "200", 2}, {"/agendamentos", "GET", "401", 1},
      {"unmatched", "GET", "404", 1}, {"/ping", "DELETE", "405", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        text.Value("quorvane_http_requests_total", {{"route", c.route}, {"method", c.method}, {"status", c.status}}),
        c.count)
        << c.route << " " << c.method << " " << c.status;
  }
  // Five series and no more: had the host labelled by the raw path, "/AGENDAMENTOS/" would add a
  // sixth.
  EXPECT_EQ(text.Samples("quorvane_http_requests_total").size(), std::size(cases));
  // The duration series are looked up without a status, so "/agendamentos" has 3 (two 200 and one
  // 401), while "/ping" has 2 because its DELETE belongs to another method.
  EXPECT_EQ(text.Value("quorvane_http_request_duration_seconds_count", {{"route", "/ping"}, {"method", "GET"}}), 2);
  EXPECT_EQ(text.Value("quorvane_http_request_duration_seconds_count", {{"route", "/agendamentos"}, {"method", "GET"}}),
            3);
  // The listing gave its connection back to the pool.
  EXPECT_EQ(text.Value("quorvane_db_pool_connections_in_use", {{"definition", "Agendamento_Pooled"}}), 0);
  EXPECT_EQ(text.Value("quorvane_scheduler_calls_total"), 0);

  // The scheme in lower case, a second space before the secret and one after it are all accepted.
  // This answer shows the first scrape, hence 1, and not yet itself.
  const MetricsText next(Get("/metrics", std::string("bearer  ") + kSecret + " ").body);
  EXPECT_EQ(next.Value("quorvane_http_requests_total", {{"route", "/metrics"}, {"method", "GET"}, {"status", "200"}}),
            1);
  // Checked after two accepted scrapes: the secret must not have reached the host's error output.
  EXPECT_EQ(host_.Stderr().find(kSecret), std::string::npos);
}

TEST_F(MetricsOn, ScrapeWithoutTheSecretIsRefused) {
  struct Case {
    std::string authorization;
    const char* error;
  };
  // No header, no value or another scheme counts as no token given; a Bearer value that differs is
  // an invalid one. The secret with an "x" added shows that a matching prefix is not enough.
  const Case cases[] = {
      {"", "Token não informado"},
      {"Bearer", "Token não informado"},
      {std::string("Basic ") + kSecret, "Token não informado"},
      {"Bearer errado", "Token inválido"},
      {std::string("Bearer ") + kSecret + "x", "Token inválido"},
      {UserToken(), "Token inválido"},  // a user's token is not the scraper's secret
  };
  for (const Case& c : cases) {
    const HttpResponse answer = Get("/metrics", c.authorization);
    EXPECT_EQ(answer.status, 401) << c.authorization;
    EXPECT_EQ(answer.Json(), nlohmann::json({{"error", c.error}})) << c.authorization;
    EXPECT_EQ(answer.Header("www-authenticate"), "Bearer") << c.authorization;
  }
}

TEST_F(MetricsOff, WithoutTheSettingTheRouteIsUnknown) {
  // "/metricas" is a path the host does not have. Equal status and body for each kind of
  // credentials, even the right secret, mean a client cannot tell that the metrics route exists
  // but is switched off.
  for (const std::string& authorization : {std::string(), UserToken(), std::string("Bearer ") + kSecret}) {
    const HttpResponse metrics = Get("/metrics", authorization);
    const HttpResponse unknown = Get("/metricas", authorization);
    EXPECT_EQ(metrics.status, unknown.status) << authorization;
    EXPECT_EQ(metrics.body, unknown.body) << authorization;
  }
  // The loop only asks for equal answers; this fixes what a signed-in user gets.
  EXPECT_EQ(Get("/metrics", UserToken()).status, 404);
}

}  // namespace
