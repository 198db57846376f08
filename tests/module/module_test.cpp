// The service module through its entry points: in process (load, serve, unload, load again) and through the
// real host over loopback.
#include "quorvane-host/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "data/scoped_env.h"
#include "support/host_process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string kModule = QUORVANE_BINARY_DIR "/agendamento.so";

// Collects what the module hands to its response writer. A status still at 0 means the module
// reported none, so it can't pass for a real answer.
struct Captured {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A setup file with the two base URLs that start-up reads.
const nlohmann::json kSetup = {{"urlBase", "http://127.0.0.1:8301/"}, {"urlBaseExterna", "https://portal.example/"}};

// Sends one GET-like request straight into Serve, with no socket in between. The result is
// returned as soon as Serve comes back, so it holds just what the module wrote during that call.
Captured Call(const webhost::Module& module, const std::string& method, const std::string& target,
              const std::string& authorization) {
  Captured captured;
  // The three callbacks are lambdas without captures, which convert to plain function pointers.
  // They therefore reach the local result only through the context pointer, the writer's first
  // member.
  qv_response_writer writer{&captured,
                            [](void* context, int status) { static_cast<Captured*>(context)->status = status; },
                            [](void* context, qv_string name, qv_string value) {
                              // Name and value arrive as pointer and size, so they are copied by
                              // length into strings that outlive the callback.
                              static_cast<Captured*>(context)->headers.emplace_back(
                                  std::string(name.data, name.size), std::string(value.data, value.size));
                            },
                            [](void* context, qv_string piece) {
                              // Appended, not assigned, so a body that arrives in several pieces
                              // ends up whole.
                              static_cast<Captured*>(context)->body.append(piece.data, piece.size);
                              return 0;
                            }};
  // The lengths are written by hand and must match their literals: 13 here, then 8 for the
  // protocol and 9 for the address below. Header and request only point at the caller's strings
  // and at this local, all of which outlive the Serve call.
  const qv_header header{{"Authorization", 13}, {authorization.data(), authorization.size()}};
  qv_request request{{method.data(), method.size()},
                     {target.data(), target.size()},
                     {"HTTP/1.1", 8},
                     &header,
                     1,
                     {"", 0},
                     {"127.0.0.1", 9}};
  module.Serve(request, writer);
  return captured;
}

// Lays out a small installation in a temporary folder, the module under app and its setup file
// under files. The module is loaded into the test process itself, so its token key is passed
// through this process's own environment.
class ModuleHome : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / "app");
    fs::create_directories(home_ / "files");
    fs::copy_file(kModule, home_ / "app" / "agendamento.so");
    std::ofstream(home_ / "files" / "setup.json") << kSetup.dump();
    // Cleared so that a key file named in the environment of whoever runs the tests can't compete
    // with the key set next.
    env_.Clear("QUORVANE_TOKEN_KEY_FILE");
    env_.Set("QUORVANE_TOKEN_KEY", key_);
  }
  support::TempFolder temp_;
  // Initialised from temp_, so it has to stay declared after it.
  fs::path home_ = temp_.path();
  std::string key_ = e2e::NewTokenKey();
  data::ScopedEnv env_;
};

// The second round is the point of the test: it passes only if the first unload left nothing
// behind that stops a new load or spoils its answers.
TEST_F(ModuleHome, LoadsServesUnloadsAndLoadsAgain) {
  for (int round = 0; round < 2; ++round) {
    auto module = webhost::Module::Load((home_ / "app" / "agendamento.so").string());
    // The reason is dereferenced only in the failure message, which is evaluated only when there
    // is one.
    ASSERT_FALSE(module->NotReadyReason()) << *module->NotReadyReason();
    // The token is signed with the key that SetUp put in the environment. A 404 therefore shows
    // that the request got past the token check and found no route.
    const auto answer = Call(*module, "GET", "/quorvane/api/nada", "Bearer " + e2e::MinterFor(key_)("teste"));
    EXPECT_EQ(answer.status, 404) << "round " << round;
    EXPECT_EQ(answer.body, R"({"error":"Rota não encontrada"})");
    module.reset();  // unload: every thread of the module is joined before this returns
  }
}

e2e::HostOptions ServiceOptions() {
  e2e::HostOptions options = e2e::ModuleOptions();
  options.setup = kSetup;
  // These tests are about requests; the scheduler and the history's retention, which would log their runs without a
  // database, have tests of their own (the upkeep of the history's totals still runs, and logs that it finds none).
  options.environment = {{"QUORVANE_SCHEDULER", "off"}, {"QUORVANE_HISTORY_RETENTION_DAYS", "0"}};
  // Comes after the assignment above, which replaces the whole environment and would drop any
  // entry added earlier.
  e2e::AddTokenKey(options);
  return options;
}

// Starts a host process of its own for each test, because GoogleTest builds a new fixture every
// time. A test may therefore stop its host and read the logs without disturbing the others.
class ServiceHost : public ::testing::Test {
 protected:
  // A request with a token, as every route but the health route needs.
  e2e::HttpRequest Authorized(std::string method, std::string target) const {
    e2e::HttpRequest request(std::move(method), std::move(target));
    request.Header("Authorization", "Bearer " + host_.Token("teste"));
    return request;
  }

  e2e::HostProcess host_{ServiceOptions()};
};

TEST_F(ServiceHost, UnknownPathsAnd404And405AreJson) {
  auto answer = host_.Send(Authorized("GET", "/quorvane/api/nada"));
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.Json()["error"], "Rota não encontrada");
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");

  // This path lies outside the API prefix, and it too ends in 404.
  answer = host_.Send(Authorized("GET", "/outra/coisa"));
  EXPECT_EQ(answer.status, 404);
}

TEST_F(ServiceHost, HealthDocument) {
  // Sent without a token, on the one route that needs none.
  const auto first = host_.Send(e2e::HttpRequest("GET", "/quorvane/api/ping"));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.Header("content-type"), "application/json; charset=UTF-8");
  // The ordered type keeps the members as they stand in the body. The plain json type would sort
  // them by name and hide a change of order.
  const auto document = nlohmann::ordered_json::parse(first.body);
  std::vector<std::string> members;
  for (const auto& item : document.items())
    members.push_back(item.key());
  EXPECT_EQ(members,
            (std::vector<std::string>{"server", "serverStatus", "serverVersion", "serverStarted", "companyName"}));
  EXPECT_EQ(document["server"], "agendamento.so");
  EXPECT_EQ(document["serverStatus"], "online");
  EXPECT_EQ(document["serverVersion"], QUORVANE_VERSION_TEXT);
  EXPECT_EQ(document["companyName"], "Quorvane S/C Software");

  // Waits over a second, so that a start time worked out anew for each request would differ even
  // if its text shows whole seconds only.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Upper case and a closing slash must both reach the same route.
  for (const char* path : {"/QUORVANE/API/PING", "/quorvane/api/ping/"}) {
    const auto again = host_.Send(e2e::HttpRequest("GET", path));
    EXPECT_EQ(again.status, 200) << path;
    EXPECT_EQ(again.Json()["serverStarted"], document["serverStarted"]);
  }
  EXPECT_EQ(host_.Send(e2e::HttpRequest("POST", "/quorvane/api/ping")).status, 405);
}

// Returns the file's bytes unchanged, line ends included. A file that can't be opened gives an
// empty string, which then fails the caller's searches.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each answered request has its line once the host has stopped: the module drains the log at unload.
TEST_F(ServiceHost, AccessLogLineAndListing) {
  const auto ping = host_.Send(e2e::HttpRequest("GET", "/quorvane/api/ping").Header("User-Agent", "teste/1.0"));
  const auto listing = host_.Send(Authorized("GET", "/quorvane/api/log"));
  ASSERT_EQ(host_.Stop(), 0);

  const auto logs = host_.Home() / "app" / "logs";
  std::vector<fs::path> files;
  // Beside the application log, "log.txt".
  for (const auto& entry : fs::directory_iterator(logs)) {
    if (entry.path().filename() != "log.txt") files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  const auto name = files[0].filename().string();
  // With a start position of 0, rfind can match only at the very beginning, so this tests the
  // prefix.
  EXPECT_EQ(name.rfind("access_agendamento_", 0), 0u) << name;
  // Comparing lengths with a placeholder date checks the form of the name without tying the test
  // to a day.
  EXPECT_EQ(name.size(), std::string("access_agendamento_yyyy-mm-dd.log").size()) << name;
  const auto text = ReadAll(files[0]);
  // The logged size must equal the length of the body that the client received, and the line must
  // end in CRLF.
  EXPECT_NE(
      text.find("] teste/1.0 \"GET /quorvane/api/ping HTTP/1.1\" 200 " + std::to_string(ping.body.size()) + "\r\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\"GET /quorvane/api/log HTTP/1.1\" 200 "), std::string::npos) << text;
  EXPECT_EQ(text.rfind("127.0.0.1 [", 0), 0u) << text;

  ASSERT_EQ(listing.status, 200);
  const auto list = listing.Json();
  // The listing was made while the host still ran, so the access log already existed by then and
  // was the only entry.
  ASSERT_EQ(list.size(), 1u) << listing.body;
  EXPECT_EQ(list[0]["name"], name);
  // Both sides are made canonical because the same folder may be spelled differently or reached
  // through a link.
  EXPECT_EQ(fs::canonical(list[0]["path"].get<std::string>()), fs::canonical(logs));
}

// A failure nobody planned for (here: a setup file without the database settings) is answered with the fixed text;
// its own text, which names the server's files, goes to the application log only.
TEST_F(ServiceHost, AnUnexpectedFailureIsAnsweredWithTheFixedTextAndLogged) {
  const auto answer = host_.Send(Authorized("GET", "/quorvane/api/agendamentos"));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, R"({"error":"Erro interno do servidor"})");
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");
  ASSERT_EQ(host_.Stop(), 0);
  const auto log = ReadAll(host_.Home() / "app" / "logs" / "log.txt");
  // The log line carries the fixed text first and the failure's own text, naming setup.json, after
  // it.
  EXPECT_NE(log.find(": Erro interno do servidor: "), std::string::npos) << log;
  EXPECT_NE(log.find("setup.json"), std::string::npos) << log;
}

TEST_F(ServiceHost, DownloadsALogWhileTheLoggerWrites) {
  // A big access log of today, so the download is streamed in pieces while requests keep being appended.
  ASSERT_EQ(host_.Send(e2e::HttpRequest("GET", "/quorvane/api/ping")).status, 200);
  const auto logs = host_.Home() / "app" / "logs";
  fs::path file;
  // The access log, not the application log beside it, which the scheduler may have started by now.
  for (int i = 0; i < 100 && file.empty(); ++i) {
    for (const auto& entry : fs::directory_iterator(logs)) {
      if (entry.path().filename().string().starts_with("access_")) file = entry.path();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(file.empty());
  {
    // Append mode puts the padding at the end of the file, after the lines that the host has
    // already written.
    std::ofstream out(file, std::ios::app | std::ios::binary);
    const std::string line(1000, 'x');
    // 4000 lines of 1000 characters plus CRLF make 4,008,000 bytes, the least the download must
    // hold.
    for (int i = 0; i < 4000; ++i)
      out << line << "\r\n";
  }
  std::atomic<bool> done = false;
  std::thread writer([this, &done] {
    auto client = host_.Client();
    while (!done)
      client.Get("/quorvane/api/ping");
  });
  const auto download = host_.Send(Authorized("GET", "/quorvane/api/log?file=" + file.string()));
  // The flag must be set before the join, or the writer would loop for ever. Both come before the
  // first ASSERT that follows, since leaving the test with a joinable thread would end the
  // process.
  done = true;
  writer.join();
  ASSERT_EQ(download.status, 200);
  // A lower bound only, because the pings keep adding lines of their own.
  EXPECT_GE(download.body.size(), 4000u * 1002u);
  EXPECT_EQ(download.Header("content-type"), "application/octet-stream");
  EXPECT_EQ(download.Header("content-disposition"), "attachment");

  // The setup file exists inside the same home but is no log, so the answer is a refusal, not its
  // content.
  const auto refused =
      host_.Send(Authorized("GET", "/quorvane/api/log?file=" + (host_.Home() / "files/setup.json").string()));
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.Json().contains("error"));
}

// Makes start-up fail by asking for a log folder that can't exist. The host still runs, and even
// the health route answers 503 with the reason, which also goes to standard error.
TEST(ServiceNotReady, AnswersEveryRequest503WithTheReason) {
  support::TempFolder folder;
  const auto blocker = folder / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto options = ServiceOptions();
  // The parent is a plain file, so creating the folder fails whatever rights the test runs with.
  options.environment.emplace_back("QUORVANE_LOG_DIR", blocker + "/logs");
  e2e::HostProcess host(options);
  const auto answer = host.Send(e2e::HttpRequest("GET", "/quorvane/api/ping"));
  EXPECT_EQ(answer.status, 503);
  const auto reason = answer.Json()["error"].get<std::string>();
  EXPECT_NE(reason.find("not-a-folder"), std::string::npos) << reason;
  EXPECT_NE(host.Stderr().find(reason), std::string::npos) << host.Stderr();
}

// The request has a broken body, no token and an unknown path. Getting 400 instead of a token
// error or 404 shows that the body is parsed first, and the answer is plain text, not a JSON
// error.
TEST_F(ServiceHost, InvalidJsonIsAnsweredBeforeAnythingElse) {
  const auto answer =
      host_.Send(e2e::HttpRequest("POST", "/quorvane/api/nada", "{").Header("Content-Type", "application/json"));
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "Invalid JSON");
}

}  // namespace
