// The next runs of a schedule in process, on a real database, with a clock the test sets: the days daylight saving
// starts and ends in two zones, to the minute, and what the route refuses.
#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/agendamentos/agendamento_controller.h"
#include "data/scoped_env.h"
#include "platform/clock/clock.h"
#include "platform/web/app.h"
#include "platform/web/http_exception.h"
#include "support/db_test.h"
#include "support/deployment_credentials.h"

namespace api {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using std::chrono::sys_days;
using std::chrono::year;

// Runs the schedule routes in process against a test database, with the two inputs the answer
// depends on under the test's control: the process time zone, through TZ, and the current time,
// through clock_. Add stores a schedule, Get asks the route, and Runs builds the JSON to compare
// with. A test calls InZone and clock_.Set before Get.
class NextRunsRoute : public support::DbConnectionsTest {
 protected:
  NextRunsRoute() : factory_([this] { return setup_file_; }, manager_, support::DeploymentCredentials()) {
    AgendamentoController::Registry(app_, factory_, {}, clock_);
    app_.Listen();
  }
  // The zone belongs to the whole process, so it is reset here for the tests that follow. tzset
  // has to come after the variable is cleared, or the C library could keep the old zone.
  ~NextRunsRoute() override {
    env_.Clear("TZ");
    tzset();
  }

  // Changing TZ alone is not enough: localtime_r need not read it again until tzset is called.
  void InZone(const char* zone) {
    env_.Set("TZ", zone);
    tzset();
  }

  // A schedule of these weekday flags (from Sunday, as "1000001") and times; its key.
  std::string Add(const std::string& days, const std::vector<std::string>& times, int status = 1) {
    std::string flags;
    // The flags are appended in the order given, so the first one lands in domingo_age and the
    // last in sabado_age, as the insert below lists its columns. "1000000" is Sunday only.
    for (const char flag : days)
      flags += std::string(", ") + (flag == '1' ? "true" : "false");
    Exec(
        "insert into agendamento (descricao_age, status_age, callback_age, url_valida_age, verbo_http_age, "
        "domingo_age, segunda_age, terca_age, quarta_age, quinta_age, sexta_age, sabado_age) values ('teste', " +
        std::to_string(status) + ", 'http://127.0.0.1:9/', false, 0" + flags + ")");
    // The highest key is the new row's only because nothing else inserts between the two
    // statements.
    const std::string id = Scalar("select max(id_age) from agendamento");
    for (const std::string& time : times)
      Exec("insert into agendamento_hora (id_age_ora, hora_ora) values (" + id + ", '" + time + "')");
    return id;
  }

  // The answer's JSON, or {"status": ..., "error": ...} for a refusal.
  Json Get(const std::string& target) {
    web::Request request(web::Request::Fields{"GET", target, "HTTP/1.1", {}, "", "::1"});
    web::Response response;
    // A refusal leaves Handle as an exception. It is turned into an answer by web::AnswerFor, so a
    // test can compare status and message like any other JSON.
    try {
      app_.Handle(request, response);
    } catch (...) {
      const web::ErrorAnswer answer = web::AnswerFor(std::current_exception(), response.Status(), {});
      return {{"status", answer.status}, {"error", answer.content.at("error")}};
    }
    EXPECT_EQ(response.Status(), 200) << target;
    return Json::parse(response.Body());
  }

  // {"data": [...]} of runs given as "local utc".
  static Json Runs(const std::vector<std::pair<std::string, std::string>>& runs) {
    Json data = Json::array();
    for (const auto& [local, utc] : runs)
      data.push_back({{"local", local}, {"utc", utc}});
    return {{"data", data}};
  }

  data::ScopedEnv env_;
  clocks::ManualClock clock_{sys_days{year{2018} / 1 / 1}};
  std::filesystem::path setup_file_ = db_.WriteSetupFile();
  data::ConnectionFactory factory_;
  web::App app_;
};

TEST_F(NextRunsRoute, FollowTheDaylightSavingDaysOfTheProcessZone) {
  const std::string every_day = Add("1111111", {"00:00:00", "00:30:00", "01:00:00", "23:30:00"});
  const std::string berlin = Add("1000000", {"01:59:00", "02:30:00", "03:00:00"});
  const std::string path = "/agendamentos/";
  // In the first case the clock stands at 12:00 local time. After 23:30 that day, the next day's
  // 00:00 and 00:30 fall into the gap and join 01:00, so three stored times give one run at
  // 03:00Z. In the last case it is 02:10 for the second time: 02:30 had its run at 00:30Z, and its
  // repeat at 01:30Z is left out, so 03:00 comes first.
  const struct {
    const char* zone;
    // A UTC instant: 15h on 3 November is 12:00 in São Paulo, at -03:00.
    std::chrono::system_clock::time_point now;
    std::string target;
    Json expected;
  } cases[] = {
      // 4 November 2018: 00:00 became 01:00; the times of the gap run with 01:00, once.
      {"America/Sao_Paulo", sys_days{year{2018} / 11 / 3} + 15h, path + every_day + "/proximos?n=3",
       Runs({{"2018-11-03T23:30:00-03:00", "2018-11-04T02:30:00Z"},
             {"2018-11-04T01:00:00-02:00", "2018-11-04T03:00:00Z"},
             {"2018-11-04T23:30:00-02:00", "2018-11-05T01:30:00Z"}})},
      // 18 February 2018: 00:00 became 23:00 of the 17th; 23:30 runs at its first occurrence.
      {"America/Sao_Paulo", sys_days{year{2018} / 2 / 17} + 14h, path + every_day + "/proximos?n=3",
       Runs({{"2018-02-17T23:30:00-02:00", "2018-02-18T01:30:00Z"},
             {"2018-02-18T00:00:00-03:00", "2018-02-18T03:00:00Z"},
             {"2018-02-18T00:30:00-03:00", "2018-02-18T03:30:00Z"}})},
      // 29 March 2026: 02:00 became 03:00; 02:30 and 03:00 are one run.
      {"Europe/Berlin", sys_days{year{2026} / 3 / 28} + 12h, path + berlin + "/proximos?n=3",
       Runs({{"2026-03-29T01:59:00+01:00", "2026-03-29T00:59:00Z"},
             {"2026-03-29T03:00:00+02:00", "2026-03-29T01:00:00Z"},
             {"2026-04-05T01:59:00+02:00", "2026-04-04T23:59:00Z"}})},
      // 25 October 2026: 03:00 became 02:00; asked during the second 02:xx, 02:30 does not come again.
      {"Europe/Berlin", sys_days{year{2026} / 10 / 25} + 1h + 10min, path + berlin + "/proximos?n=2",
       Runs({{"2026-10-25T03:00:00+01:00", "2026-10-25T02:00:00Z"},
             {"2026-11-01T01:59:00+01:00", "2026-11-01T00:59:00Z"}})},
  };
  // One fixture serves both zones, so zone and clock are set anew before each request.
  for (const auto& c : cases) {
    InZone(c.zone);
    clock_.Set(c.now);
    EXPECT_EQ(Get(c.target), c.expected) << c.zone << " " << c.target;
  }
}

TEST_F(NextRunsRoute, CountsAndWhatHasNoRuns) {
  InZone("America/Sao_Paulo");
  clock_.Set(sys_days{year{2024} / 6 / 5} + 12h + 30s);  // Wednesday 09:00:30
  // 09:00:00 and 09:00:30 share one clock minute and count as one run. That minute has already
  // begun at 09:00:30, so the first run is 12:00 the same day.
  const std::string weekdays = Add("0111110", {"09:00:00", "12:00:00", "09:00:30"});
  const struct {
    std::string target;
    std::size_t runs;
    std::string first;
    std::string last;
  } counts[] = {
      {"/agendamentos/" + weekdays + "/proximos", 10, "2024-06-05T12:00:00-03:00", "2024-06-12T09:00:00-03:00"},
      {"/agendamentos/" + weekdays + "/proximos?n=1", 1, "2024-06-05T12:00:00-03:00", "2024-06-05T12:00:00-03:00"},
      {"/agendamentos/" + weekdays + "/proximos?n=100", 100, "2024-06-05T12:00:00-03:00", "2024-08-14T09:00:00-03:00"},
  };
  // With no n the route gives 10 runs: Wednesday 12:00, then two on each of Thursday, Friday,
  // Monday and Tuesday, then 09:00 on Wednesday the 12th. For 100, one run today and two on each
  // of the next 49 weekdays make 99, and the last is 09:00 on the 50th weekday, 14 August.
  for (const auto& c : counts) {
    const Json answer = Get(c.target);
    // Stops the test on a wrong size, because front() and back() must not be called on an empty
    // array.
    ASSERT_EQ(answer["data"].size(), c.runs) << c.target << ": " << answer.dump();
    EXPECT_EQ(answer["data"].front()["local"], c.first) << c.target;
    EXPECT_EQ(answer["data"].back()["local"], c.last) << c.target;
  }

  const Json none = {{"data", Json::array()}};
  // A schedule that exists but can't run, by its status (0 or 2), its lack of weekdays or its lack
  // of times, is answered with an empty list and not refused.
  EXPECT_EQ(Get("/agendamentos/" + Add("1111111", {"09:00:00"}, 0) + "/proximos"), none);
  EXPECT_EQ(Get("/agendamentos/" + Add("1111111", {"09:00:00"}, 2) + "/proximos"), none);
  EXPECT_EQ(Get("/agendamentos/" + Add("0000000", {"09:00:00"}) + "/proximos"), none);
  EXPECT_EQ(Get("/agendamentos/" + Add("1111111", {}) + "/proximos"), none);

  const Json not_found = {{"status", 404}, {"error", "Registro não encontrado"}};
  EXPECT_EQ(Get("/agendamentos/999999/proximos"), not_found);
  // A key that is not a number gets the same 404 as one that has no row.
  EXPECT_EQ(Get("/agendamentos/abc/proximos"), not_found);
  const Json bad_count = {{"status", 400}, {"error", "O parâmetro n deve ser um número inteiro de 1 a 100"}};
  // 0 and 101 lie just outside the accepted range. An empty n is refused, unlike an absent one,
  // and the last value is too large for 64 bits, so it must not wrap into the range.
  for (const std::string n : {"0", "101", "-1", "abc", "", "5x", "1.5", "99999999999999999999999"}) {
    EXPECT_EQ(Get("/agendamentos/" + weekdays + "/proximos?n=" + n), bad_count) << n;
  }
}

}  // namespace
}  // namespace api
