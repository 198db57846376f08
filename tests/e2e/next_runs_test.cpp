// The next runs of a schedule through the real host, in the time zone given to the host. The host counts from the
// real clock, so each answer is compared with the runs the rules give for the moment the request was sent (or for
// the moment its answer came back, when a minute began in between); the precision on the days daylight saving starts
// and ends is checked in process, with a clock of the test's own.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "data/scoped_env.h"
#include "platform/clock/format.h"
#include "platform/clock/weekly_runs.h"
#include "support/db_fixture.h"
#include "support/host_process.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* kBase = "/quorvane/api/agendamentos";

class NextRuns : public testing::TestWithParam<const char*> {
 protected:
  NextRuns() {
    env_.Set("TZ", GetParam());
    tzset();
    e2e::HostOptions options = e2e::ModuleOptions(db_.WriteSetupFile());
    options.environment = {{"QUORVANE_SCHEDULER", "off"}, {"QUORVANE_TOKEN_KEY", key_}, {"TZ", GetParam()}};
    options.token_minter = e2e::MinterFor(key_);
    host_ = std::make_unique<e2e::HostProcess>(std::move(options));
  }
  ~NextRuns() override {
    host_.reset();
    env_.Clear("TZ");
    tzset();
  }

  e2e::HttpResponse Get(const std::string& path) {
    e2e::HttpRequest request("GET", path, "");
    request.Header("Authorization", "Bearer " + host_->Token("maria"));
    return host_->Send(request);
  }

  // A schedule created through the API; its key.
  std::string Create(const std::vector<std::string>& days, const std::vector<std::string>& times, int status = 1) {
    Json body = {{"descricao_age", "Próximas execuções"},
                 {"callback_age", "http://127.0.0.1:1/cb"},
                 {"status_age", status},
                 {"verbo_http_age", 0},
                 {"horarios", Json::array()}};
    for (const std::string& day : days)
      body[day] = true;
    for (const std::string& time : times)
      body["horarios"].push_back({{"hora_ora", time}});
    e2e::HttpRequest request("POST", kBase, body.dump());
    request.Header("Authorization", "Bearer " + host_->Token("maria"));
    request.Header("Content-Type", "application/json");
    const e2e::HttpResponse answer = host_->Send(request);
    EXPECT_EQ(answer.status, 201) << answer.body;
    return std::to_string(Json::parse(answer.body)["id_age"].get<std::int64_t>());
  }

  // The answer of the route, and whether it is the list of runs the rules give for the moment of asking.
  testing::AssertionResult AnswersTheRules(const std::string& id, const std::string& query,
                                           const clocks::WeeklyTimes& week, std::size_t count) {
    const auto before = std::chrono::system_clock::now();
    const e2e::HttpResponse answer = Get(std::string(kBase) + "/" + id + "/proximos" + query);
    const auto after = std::chrono::system_clock::now();
    if (answer.status != 200) return testing::AssertionFailure() << answer.status << " " << answer.body;
    const Json body = Json::parse(answer.body);
    for (const auto moment : {before, after}) {
      Json expected = Json::array();
      for (const clocks::ClockMinute run : clocks::NextRuns(week, moment, count))
        expected.push_back({{"local", clocks::LocalIsoDateTime(run)}, {"utc", clocks::UtcIsoDateTime(run)}});
      if (body == Json{{"data", expected}}) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "not the runs of the rules: " << answer.body;
  }

  data::ScopedEnv env_;
  std::string key_ = e2e::NewTokenKey();
  support::DbFixture db_;
  std::unique_ptr<e2e::HostProcess> host_;
};

TEST_P(NextRuns, AreTheRunsOfTheRulesInTheHostsZone) {
  // Every weekday at three times, and Sundays at 02:30 and 00:30, times that the clocks of Berlin and, in its
  // daylight saving years, São Paulo skip or show twice once a year.
  const std::string weekdays = Create({"segunda_age", "terca_age", "quarta_age", "quinta_age", "sexta_age"},
                                      {"08:15:00.000", "12:00:00", "23:59:00"});
  const std::string sundays = Create({"domingo_age"}, {"02:30:00", "00:30:00"});
  const clocks::WeeklyTimes weekdays_week{.days = 0b0111110, .times = {8h + 15min, 12h, 23h + 59min}};
  const clocks::WeeklyTimes sundays_week{.days = 0b0000001, .times = {2h + 30min, 30min}};

  EXPECT_TRUE(AnswersTheRules(weekdays, "", weekdays_week, 10));
  EXPECT_TRUE(AnswersTheRules(weekdays, "?n=1", weekdays_week, 1));
  // A hundred Sundays span two years: in Berlin, the last Sunday of March runs 02:30 at 03:00 summer time.
  EXPECT_TRUE(AnswersTheRules(sundays, "?n=100", sundays_week, 100));
  if (std::string(GetParam()) == "Europe/Berlin") {
    const Json runs = Json::parse(Get(std::string(kBase) + "/" + sundays + "/proximos?n=100").body)["data"];
    std::size_t gap_runs = 0;
    for (const Json& run : runs)
      gap_runs += run["local"].get<std::string>().substr(10) == "T03:00:00+02:00" ? 1 : 0;
    EXPECT_GE(gap_runs, 1u) << runs.dump();
  }
}

TEST_P(NextRuns, RefusalsAndSchedulesWithoutRuns) {
  const std::string inactive = Create({"segunda_age"}, {"08:00:00"}, 0);
  const std::string active = Create({"segunda_age"}, {"08:00:00"});
  const struct {
    std::string path;
    int status;
    Json body;
  } cases[] = {
      {std::string(kBase) + "/" + inactive + "/proximos", 200, {{"data", Json::array()}}},
      {std::string(kBase) + "/987654/proximos", 404, {{"error", "Registro não encontrado"}}},
      {std::string(kBase) + "/" + active + "/proximos?n=0",
       400,
       {{"error", "O parâmetro n deve ser um número inteiro de 1 a 100"}}},
      {std::string(kBase) + "/" + active + "/proximos?n=101",
       400,
       {{"error", "O parâmetro n deve ser um número inteiro de 1 a 100"}}},
      {std::string(kBase) + "/" + active + "/proximos?n=dez",
       400,
       {{"error", "O parâmetro n deve ser um número inteiro de 1 a 100"}}},
  };
  for (const auto& c : cases) {
    const e2e::HttpResponse answer = Get(c.path);
    EXPECT_EQ(answer.status, c.status) << c.path << ": " << answer.body;
    EXPECT_EQ(Json::parse(answer.body), c.body) << c.path;
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, NextRuns, testing::Values("Europe/Berlin", "America/Sao_Paulo"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "Europe/Berlin" ? "Berlin" : "SaoPaulo";
                         });

}  // namespace
