// One scheduler minute with 1,000 due schedules, each calling a local receiver that answers at once: the
// scheduler's worker and dispatcher (due query, claims of the slots, token request and callback on one request
// object, calls side by side, run-log rows and the executions' ends through the writer thread), and beside it a
// baseline written directly on libcurl and the client's OO API that does the same work: the due query, two requests per
// callback on a fresh handle, the same run-log insert committed at once.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <firebird/Interface.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "anonymous_handler.h"
#include "data/connection_factory.h"
#include "data/data_set_factory.h"
#include "ops/application_log.h"
#include "platform/clock/clock.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "platform/metrics/metrics.h"
#include "quorvane-host/extension_io.h"
#include "quorvane-host/http_server.h"
#include "scheduling/dispatcher.h"
#include "scheduling/run_log_writer.h"
#include "scheduling/scheduler_run.h"
#include "support/db_fixture.h"
#include "support/deployment_credentials.h"
#include "support/local_moment.h"

namespace {

namespace fs = std::filesystem;

// Times one scheduler minute for kSchedules due schedules against a hand-written loop on libcurl
// and the database client. World holds what both need: a token server and a callback server on
// local ports, the database with its schedules, a clock standing at 10:00:05, and the setup file
// that names the token server. BM_SchedulerMinute goes through a worker, a dispatcher and a
// run-log writer, then waits for the dispatcher to fall idle. BM_Baseline reads the due rows
// through RawDatabase, makes two requests for each row in turn, and commits a log row before going
// on to the next.
constexpr int kSchedules = 1000;
const std::string kTokenKey = "bench-key-bench-key-bench-key-bench-key-bench-key-bench-key-0123";

// Monday, 10:00 local time: the minute every schedule is due in.
std::chrono::system_clock::time_point Minute() {
  return support::LocalMoment(2024, 3, 4, 10, 0);
}

// Commits without waiting for the disk, in both contenders alike, so the figures show the dispatch rather than the
// disk's flush time.
void AsynchronousWrites(const fs::path& file) {
  using namespace Firebird;
  IMaster* master = fb_get_master_interface();
  ThrowStatusWrapper status(master->getStatus());
  IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
  // The setting is stored in the database file itself, so this short attachment is enough and
  // later connections find it in force.
  dpb->insertInt(&status, isc_dpb_force_write, 0);
  IProvider* provider = master->getDispatcher();
  IAttachment* attachment =
      provider->attachDatabase(&status, file.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
  attachment->detach(&status);
  provider->release();
  dpb->dispose();
  status.dispose();
}

// The database with its schedules, the authentication stand-in and the receiver, for the whole run.
class World {
 public:
  World() : auth_(devauth::AnonymousHandler(kTokenKey, clock_), Options()), receiver_(Answer, Options()) {
    AsynchronousWrites(Database());
    // The order from here on matters. Port 0 lets the system choose a free port, so the URLs can
    // be built only after Start. The setup file needs the token server's URL, and the schedules
    // are stored with the callback URL.
    auth_.Start("127.0.0.1", 0);
    receiver_.Start("127.0.0.1", 0);
    auth_url_ = "http://127.0.0.1:" + std::to_string(auth_.Port()) + "/";
    callback_url_ = "http://127.0.0.1:" + std::to_string(receiver_.Port()) + "/callback";
    db_.WriteSetupFile({{"urlBase", auth_url_}});
    AddSchedules();
  }
  ~World() {
    manager_.CloseAll();
    auth_.Stop();
    receiver_.Stop();
  }

  const data::ConnectionFactory& Connections() const { return connections_; }
  const ops::BaseURL& BaseUrl() const { return base_url_; }
  const clocks::Clock& Clock() const { return clock_; }
  fs::path Database() const { return db_.File(support::TestDatabase::kAgendamento); }
  const std::string& AuthUrl() const { return auth_url_; }
  std::string LogFolder() const { return (db_.Folder() / "logs").string(); }

 private:
  static webhost::ServerOptions Options() {
    webhost::ServerOptions options;
    options.name = "bench";
    options.threads = 2;
    return options;
  }
  static void Answer(const qv_request&, const qv_response_writer& writer) { webhost::Reply(writer, 200, "ok"); }

  // Gives each schedule one time of day: the first insert returns the new id_age, and the second
  // stores it as the link to its schedule. Monday and 10:00 are what the query in Due() looks for.
  // One transaction covers all 2,000 rows.
  void AddSchedules() {
    auto connection = connections_.Agendamento().NewConnection();
    auto factory = data::DataSetFactory::GetInstance(connection.get());
    db::Query& schedule = factory.NewQuery();
    schedule.Sql().Add("insert into agendamento (descricao_age, status_age, callback_age, url_valida_age,");
    schedule.Sql().Add(" verbo_http_age, segunda_age) values ('bench', 1, :url, true, 1, true) returning id_age");
    db::Query& time = factory.NewQuery();
    time.Sql().Add("insert into agendamento_hora (id_age_ora, hora_ora) values (:id, '10:00')");
    connection->StartTransaction();
    for (int i = 0; i < kSchedules; ++i) {
      schedule.ParamByName("url").SetValue(db::Value::String(callback_url_));
      schedule.ExecSQL();
      time.ParamByName("id").SetValue(db::Value::LargeInt(schedule.FieldByName("id_age").AsLargeInt()));
      time.ExecSQL();
    }
    connection->Commit();
  }

  // Members are initialised in declaration order: the token handler takes clock_, so the clock
  // comes first, and setup_file_ is derived from the folder of db_. Destruction runs the other
  // way, so manager_ goes before db_.
  clocks::ManualClock clock_{Minute() + std::chrono::seconds(5)};
  webhost::HttpServer auth_;
  webhost::HttpServer receiver_;
  support::DbFixture db_{support::TestDatabase::kAgendamento};
  fs::path setup_file_ = db_.Folder() / "files" / "setup.json";
  std::string auth_url_;
  std::string callback_url_;
  db::ConnectionManager manager_;
  data::ConnectionFactory connections_{[this] { return setup_file_; }, manager_, support::DeploymentCredentials()};
  ops::BaseURL base_url_{[this] { return setup_file_; }};
};

World& Shared() {
  static World world;
  return world;
}

void BM_SchedulerMinute(benchmark::State& state) {
  World& world = Shared();
  const scheduling::SchedulerSettings settings;
  metrics::Registry metrics;
  // The dispatcher is given run_log, and context is given both. Declared in this order they are
  // destroyed in reverse, so the dispatcher goes while the writer still exists.
  scheduling::RunLogWriter run_log([&world] { return world.Connections().Agendamento().NewConnection(); },
                                   settings.catchup, ops::ApplicationLog(world.LogFolder(), world.Clock()),
                                   metrics.Scheduler());
  scheduling::Dispatcher dispatcher(
      {world.BaseUrl(), world.Clock(), settings, run_log, [](std::string_view) {}, metrics.Scheduler()});
  const std::string host = "bench";
  const scheduling::RunContext context{
      world.Connections(), world.BaseUrl(), world.Clock(), settings, run_log, dispatcher, host, 1};
  // Each slot is claimed once: every iteration runs the same Monday 10:00 of a later week.
  auto minute = Minute();
  for (auto _ : state) {
    scheduling::Agendamento worker(context);
    // One host, no heartbeat: no other host's claims to judge.
    worker.Execute(data::SlotMinute::Of(minute), minute - std::chrono::hours(1),
                   std::chrono::system_clock::time_point{});
    // Execute leaves the calls to the dispatcher, so without this wait an iteration could end with
    // callbacks still under way and the measured time would be too short.
    dispatcher.WaitUntilIdle();
    minute += std::chrono::weeks(1);
  }
  state.SetItemsProcessed(state.iterations() * kSchedules);
}

// The baseline's pieces on the client's OO API.
class RawDatabase {
 public:
  // Opens the one attachment that Due and InsertLog share for the object's life. The provider
  // setting keeps it on the in-process engine. status_ throws when a client call reports an error,
  // so the methods check no results themselves.
  explicit RawDatabase(const std::string& database)
      : master_(Firebird::fb_get_master_interface()), status_(master_->getStatus()) {
    using namespace Firebird;
    IXpbBuilder* dpb = master_->getUtilInterface()->getXpbBuilder(&status_, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status_, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&status_, isc_dpb_lc_ctype, "UTF8");
    dpb->insertString(&status_, isc_dpb_config, "Providers=Engine12");
    IProvider* provider = master_->getDispatcher();
    attachment_ =
        provider->attachDatabase(&status_, database.c_str(), dpb->getBufferLength(&status_), dpb->getBuffer(&status_));
    provider->release();
    dpb->dispose();
  }
  ~RawDatabase() {
    attachment_->detach(&status_);
    status_.dispose();
  }

  // The due rows' id and URL.
  std::vector<std::pair<std::int64_t, std::string>> Due() {
    Firebird::ITransaction* transaction = attachment_->startTransaction(&status_, 0, nullptr);
    // The query marks nothing as done, so the baseline finds the same schedules due again in its
    // next iteration. Five columns are selected, but only the id and the URL are copied out.
    Firebird::IStatement* statement =
        attachment_->prepare(&status_, transaction, 0,
                             "select age.id_age, age.callback_age, age.verbo_http_age, age.url_valida_age, age.sql_age"
                             "  from agendamento age inner join agendamento_hora ora on ora.id_age_ora = age.id_age"
                             " where segunda_age = true and ora.hora_ora = '10:00' and age.status_age = 1",
                             SQL_DIALECT_V6, 0);
    Firebird::IMessageMetadata* out = statement->getOutputMetadata(&status_);
    std::string buffer(out->getMessageLength(&status_), '\0');
    const unsigned id_offset = out->getOffset(&status_, 0);
    const unsigned url_offset = out->getOffset(&status_, 1);
    Firebird::IResultSet* cursor = statement->openCursor(&status_, transaction, nullptr, nullptr, out, 0);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    while (cursor->fetchNext(&status_, buffer.data()) == Firebird::IStatus::RESULT_OK) {
      std::int64_t id = 0;
      std::uint16_t length = 0;
      // The id is copied as 64 bits, which has to match the column's type. The URL is a two-byte
      // length followed by its bytes, so its text starts at + 2.
      std::memcpy(&id, buffer.data() + id_offset, sizeof id);
      std::memcpy(&length, buffer.data() + url_offset, sizeof length);
      rows.emplace_back(id, std::string(buffer.data() + url_offset + 2, length));
    }
    cursor->close(&status_);
    out->release();
    statement->free(&status_);
    transaction->commit(&status_);
    return rows;
  }

  // The run-log insert, committed on its own; dates and text go as text and the engine converts them.
  void InsertLog(const std::string& text) {
    using namespace Firebird;
    static constexpr const char* kInsert =
        "insert into AGENDAMENTO_LOG (DATA_LOG, HORA_LOG, TEXTO_LOG, USUARIO_LOG) values (?, ?, ?, 'API')";
    const std::string values[] = {"2024-03-04", "10:00:05", text};
    IMetadataBuilder* builder = master_->getMetadataBuilder(&status_, 3);
    for (unsigned i = 0; i < 3; ++i) {
      // Adding 1 to the type code marks the field as nullable. The lengths are those of the values
      // at hand, 10 bytes for the date and 8 for the time, so the message layout is built anew on
      // each call.
      builder->setType(&status_, i, SQL_VARYING + 1);
      builder->setLength(&status_, i, static_cast<unsigned>(values[i].size()));
      builder->setCharSet(&status_, i, 4);
    }
    IMessageMetadata* in = builder->getMetadata(&status_);
    builder->release();
    std::string buffer(in->getMessageLength(&status_), '\0');
    for (unsigned i = 0; i < 3; ++i) {
      const auto length = static_cast<std::uint16_t>(values[i].size());
      std::memcpy(buffer.data() + in->getOffset(&status_, i), &length, sizeof length);
      std::memcpy(buffer.data() + in->getOffset(&status_, i) + 2, values[i].data(), length);
      const std::int16_t not_null = 0;
      std::memcpy(buffer.data() + in->getNullOffset(&status_, i), &not_null, sizeof not_null);
    }
    ITransaction* transaction = attachment_->startTransaction(&status_, 0, nullptr);
    // execute prepares and runs the insert in one call, so no statement is kept between log rows,
    // and each row has a transaction to itself.
    attachment_->execute(&status_, transaction, 0, kInsert, SQL_DIALECT_V6, in, buffer.data(), nullptr, nullptr);
    transaction->commit(&status_);
    in->release();
  }

 private:
  // master_ stands before status_ because status_ is built from it, and members are initialised in
  // declaration order.
  Firebird::IMaster* master_;
  Firebird::ThrowStatusWrapper status_;
  Firebird::IAttachment* attachment_ = nullptr;
};

// libcurl may call this several times for one response, so it appends. It must return the number
// of bytes it was given, since any other count makes libcurl abort the transfer.
std::size_t Keep(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_Baseline(benchmark::State& state) {
  World& world = Shared();
  RawDatabase database(world.Database().string());
  const std::string token_url = world.AuthUrl() + "api/auth/anonymous?unsecure=S";
  for (auto _ : state) {
    for (const auto& [id, url] : database.Due()) {
      // Both requests of a schedule share this handle, but the next schedule gets a new one, so no
      // open connection is carried over to it.
      CURL* curl = curl_easy_init();
      std::string body;
      long status = 0;
      curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Keep);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      curl_easy_setopt(curl, CURLOPT_URL, token_url.c_str());
      curl_easy_perform(curl);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      // Set after the first transfer, so the token request goes out as a GET and only the callback
      // is a POST. The explicit size of 0 sends an empty body; without it libcurl would ask its
      // read callback for data.
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_perform(curl);
      // This reads the code of the last transfer, so the log shows the callback's status and not
      // the token request's. It is 0 if no response came.
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_cleanup(curl);
      database.InsertLog("ID: " + std::to_string(id) + "\r\nURL CallBack: " + url + "\r\nVerbo: POST\r\nContent: " +
                         body + "\r\nStatus Code: " + std::to_string(status) + "\r\nURL Request: " + url + "\r\n");
    }
  }
  state.SetItemsProcessed(state.iterations() * kSchedules);
}

// Both are judged by real time, because much of the work is done by other threads or spent waiting
// for replies, which the CPU time of the benchmark's own thread would leave out.
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_SchedulerMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
