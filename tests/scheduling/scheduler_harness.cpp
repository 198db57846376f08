/*
 * Drives a real scheduler through tests under a clock the test moves by hand, against a test
 * database and a local HTTP server that stands in for authentication. A test writes the setup
 * file, adds schedules and starts the scheduler, then moves time and reads back what was stored in
 * the execution and log tables or the log file. The clock is shared by the waiter, the scheduler,
 * its log and the token handler, so they agree on the time. Rows are read over one connection,
 * opened on first use and kept for the fixture's life.
 */
#include "scheduler_harness.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include "anonymous_handler.h"
#include "data/data_set_factory.h"
#include "platform/db/query.h"
#include "quorvane-host/extension_io.h"
#include "support/deployment_credentials.h"
#include "support/file_text.h"

namespace scheduling_test {
namespace {

const std::string kTokenKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde";

// Indexed by the bit number of Schedule::days, Sunday first. The names also serve as parameter
// names in Add, so the order here decides which day a bit means.
constexpr const char* kWeekdayColumns[] = {"domingo_age", "segunda_age", "terca_age", "quarta_age",
                                           "quinta_age",  "sexta_age",   "sabado_age"};

}  // namespace

// Counts the wait before blocking, which is how AwaitWaits and MoveTo learn that the scheduler
// thread has come round again. It returns once the clock reaches the moment, at once if that has
// passed, or when a stop is requested.
void ManualWaiter::WaitUntil(TimePoint until, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++waits_;
  changed_.notify_all();
  changed_.wait(lock, stop, [&] { return clock_.Now() >= until; });
}

void ManualWaiter::AwaitWaits(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waits_ >= count; });
}

// Returns once another wait has begun after the clock moved, so the work due by then has had its
// turn on the waiting thread. The time must reach the moment being waited for: a thread waiting
// for 10:01:00 wakes at 10:01:20, but at 10:00:50 it sleeps on and this call blocks.
void ManualWaiter::MoveTo(TimePoint time) {
  std::unique_lock lock(mutex_);
  // Read under the same lock that sets the clock, so a wait begun in answer to the move cannot be
  // counted as already seen.
  const std::size_t seen = waits_;
  clock_.Set(time);
  changed_.notify_all();
  changed_.wait(lock, [&] { return waits_ > seen; });
}

// Wakes a waiter that has become due but does not wait for it to come back, unlike MoveTo.
void ManualWaiter::SetClock(TimePoint time) {
  std::lock_guard lock(mutex_);
  clock_.Set(time);
  changed_.notify_all();
}

AuthHost::AuthHost(const clocks::Clock& clock) {
  webhost::ServerOptions options;
  options.name = "auth-stand-in";
  options.threads = 2;
  server_ = std::make_unique<webhost::HttpServer>(
      [this, grant = devauth::AnonymousHandler(kTokenKey, clock)](const qv_request& request,
                                                                  const qv_response_writer& writer) {
        const std::string_view target = webhost::View(request.target);
        // Tested before refuse_, so an echo is answered and counted even while tokens are being
        // refused.
        if (target.starts_with("/echo")) {
          ++echoes_;
          const auto cookie = webhost::FindHeader(request, "Cookie");
          webhost::Reply(
              writer, 200,
              nlohmann::json{{"target", target}, {"cookie", cookie ? nlohmann::json(*cookie) : nullptr}}.dump());
          return;
        }
        if (refuse_) {
          webhost::Reply(writer, 401, webhost::JsonError("Acesso negado"));
          return;
        }
        grant(request, writer);
      },
      options);
  // Port 0 lets the system pick a free one, so BaseUrl has a usable port only after this call.
  server_->Start("127.0.0.1", 0);
}

AuthHost::~AuthHost() {
  // The handler captures this, so the server is stopped before the members it uses go away.
  server_->Stop();
}

std::string AuthHost::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(server_->Port()) + "/";
}

SchedulerTest::SchedulerTest()
    : connections_([this] { return db_.Folder() / "files" / "setup.json"; }, manager_,
                   support::DeploymentCredentials()) {
  settings_.callback_max_body = 64 * 1024;
  // A public base that no callback of these tests uses, so URLs are marked without being changed.
  settings_.public_api_url = "https://api.example/";
}

SchedulerTest::~SchedulerTest() {
  Stop();
}

// Members in extra replace the defaults of the same name, or are added to them. Calling it again
// writes the file anew, which tests use to restore one they removed.
void SchedulerTest::WriteSetup(const nlohmann::ordered_json& extra) {
  nlohmann::ordered_json members = {{"urlBase", auth_.BaseUrl()}, {"urlBaseExterna", "https://externo.example/"}};
  for (const auto& [key, value] : extra.items())
    members[key] = value;
  db_.WriteSetupFile(members);
}

void SchedulerTest::Start(bool await_first_run) {
  scheduler_ = NewScheduler(waiter_);
  if (!await_first_run) return;
  // The first wait shows that the scheduler's thread has finished its opening pass; only then does
  // waiting for idle cover the calls that pass started.
  waiter_->AwaitWaits(1);
  scheduler_->WaitUntilIdle();
}

std::unique_ptr<scheduling::Scheduler> SchedulerTest::NewScheduler(ManualWaiter*& waiter_out) {
  auto waiter = std::make_unique<ManualWaiter>(clock_);
  // Taken before ownership moves into the context; the pointer is not owning and must not be used
  // after the scheduler is gone.
  waiter_out = waiter.get();
  return std::make_unique<scheduling::Scheduler>(scheduling::SchedulerContext{
      .connections = connections_,
      .base_url = ops::BaseURL([this] { return db_.Folder() / "files" / "setup.json"; }),
      .clock = clock_,
      .waiter = std::move(waiter),
      .log = ops::ApplicationLog((db_.Folder() / "logs").string(), clock_),
      .settings = settings_,
      .metrics = metrics_.Scheduler(),
  });
}

// Also waits for the calls to end, so with a receiver that hangs a test has to use the waiter's
// own MoveTo and release the call itself.
void SchedulerTest::MoveTo(TimePoint time) {
  waiter_->MoveTo(time);
  scheduler_->WaitUntilIdle();
}

// Returns the id the database gave the new schedule. Without times no hour rows are written, which
// leaves a schedule that can be run on request but has no slot of its own.
std::int64_t SchedulerTest::Add(const Schedule& schedule) {
  if (!connection_) connection_ = connections_.Agendamento().NewConnection();
  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& insert = factory.NewQuery();
  std::string columns = "descricao_age, status_age, callback_age, url_valida_age, verbo_http_age, sql_age";
  std::string values = ":descricao, :status, :callback, :url_valida, :verbo, :sql";
  for (const char* column : kWeekdayColumns) {
    columns += std::string(", ") + column;
    values += std::string(", :") + column;
  }
  insert.Sql().Add("insert into agendamento (" + columns + ")");
  insert.Sql().Add("values (" + values + ") returning id_age");
  insert.ParamByName("descricao").SetValue(db::Value::String("teste"));
  insert.ParamByName("status").SetValue(db::Value::SmallInt(static_cast<std::int16_t>(schedule.status)));
  insert.ParamByName("callback").SetValue(db::Value::String(schedule.callback));
  insert.ParamByName("url_valida").SetValue(db::Value::Boolean(schedule.url_valida));
  insert.ParamByName("verbo").SetValue(db::Value::SmallInt(static_cast<std::int16_t>(schedule.verbo)));
  insert.ParamByName("sql").SetValue(schedule.sql ? db::Value::Memo(*schedule.sql) : db::Value::Null());
  for (unsigned day = 0; day < 7; ++day) {
    // The shift binds before the mask. With days = 62 (binary 0111110), day 0 gives 0, days 1 to 5
    // give 1 and day 6 gives 0: Monday to Friday.
    insert.ParamByName(kWeekdayColumns[day]).SetValue(db::Value::Boolean((schedule.days >> day & 1u) != 0));
  }
  insert.ExecSQL();
  // The insert's returning clause makes the new id readable as a field of the same query.
  const std::int64_t id = insert.FieldByName("id_age").AsLargeInt();

  db::Query& time = factory.NewQuery();
  time.Sql().Add("insert into agendamento_hora (id_age_ora, hora_ora) values (:id, :hora)");
  for (const std::string& hora : schedule.times) {
    time.ParamByName("id").SetValue(db::Value::LargeInt(id));
    time.ParamByName("hora").SetValue(db::Value::String(hora));
    time.ExecSQL();
  }
  return id;
}

std::vector<RunLogRow> SchedulerTest::RunLog() {
  if (!connection_) connection_ = connections_.Agendamento().NewConnection();
  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& query =
      factory.OpenQuery("select texto_log, usuario_log, data_log, hora_log from agendamento_log order by id_log");
  std::vector<RunLogRow> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    rows.push_back({query.FieldByName("texto_log").AsString(), query.FieldByName("usuario_log").AsString(),
                    query.FieldByName("data_log").AsDate(), query.FieldByName("hora_log").AsTime()});
  }
  return rows;
}

// Sorted by minute, schedule and manual number, so a due slot (manual 0) comes before the runs
// asked in its minute; tests compare rows by position and rely on this.
std::vector<ExecutionRow> SchedulerTest::ExecutionRows() {
  if (!connection_) connection_ = connections_.Agendamento().NewConnection();
  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& query = factory.OpenQuery(
      "select id_exe, id_age_exe, horario_exe, estado_exe, status_http_exe, id_log_exe, host_exe, manual_exe, "
      "usuario_exe, motivo_exe from agendamento_exe order by horario_exe, id_age_exe, manual_exe");
  std::vector<ExecutionRow> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    ExecutionRow row;
    row.id_age = query.FieldByName("id_age_exe").AsLargeInt();
    row.horario = query.FieldByName("horario_exe").AsDateTime();
    row.estado = query.FieldByName("estado_exe").AsString();
    // A null status leaves the row's default in place, as for an execution that got no HTTP
    // answer.
    if (!query.FieldByName("status_http_exe").IsNull())
      row.status_http = query.FieldByName("status_http_exe").AsInteger();
    row.has_log = !query.FieldByName("id_log_exe").IsNull();
    row.host = query.FieldByName("host_exe").AsString();
    row.manual = query.FieldByName("manual_exe").AsSmallInt();
    row.usuario = query.FieldByName("usuario_exe").AsString();
    row.motivo = query.FieldByName("motivo_exe").AsString();
    row.id = query.FieldByName("id_exe").AsLargeInt();
    rows.push_back(row);
  }
  return rows;
}

// Polls every 20 ms with no time limit, so it does not return if fewer rows are ever written. The
// result may hold more than count rows.
std::vector<RunLogRow> SchedulerTest::AwaitRunLog(std::size_t count) {
  for (;;) {
    auto rows = RunLog();
    if (rows.size() >= count) return rows;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Uses the connection as it stands rather than opening one, so Add must have run first.
StoredCallback SchedulerTest::Stored(std::int64_t id) {
  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& query = factory.NewQuery();
  query.Sql().Add("select callback_age, url_valida_age from agendamento where id_age = :id");
  query.ParamByName("id").SetValue(db::Value::LargeInt(id));
  query.Open();
  return {query.FieldByName("callback_age").AsString(), query.FieldByName("url_valida_age").AsBoolean()};
}

namespace {

// The lines of the application log in `folder` that are (or are not) a minute's summary.
std::string LogLines(const std::filesystem::path& folder, bool summaries) {
  const std::filesystem::path file = folder / "logs" / "log.txt";
  if (!std::filesystem::exists(file)) return "";
  const std::string log = support::ReadFile(file);
  std::string lines;
  for (std::size_t at = 0; at < log.size();) {
    // A last line without a line break ends at the end of the text: in "a\r\nbc" (5 characters)
    // the first line ends at 1 + 2 = 3, then find fails, the minimum is 3 and the end is 5.
    const std::size_t end = std::min(log.find("\r\n", at), log.size() - 2) + 2;
    const std::string line = log.substr(at, end - at);
    if ((line.find(": Agendador: minuto ") != std::string::npos) == summaries) lines += line;
    at = end;
  }
  return lines;
}

}  // namespace

std::string SchedulerTest::ApplicationLog() const {
  return LogLines(db_.Folder(), false);
}

std::string SchedulerTest::MinuteSummaries() const {
  return LogLines(db_.Folder(), true);
}

}  // namespace scheduling_test
