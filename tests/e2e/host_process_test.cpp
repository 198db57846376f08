// quorvane-host as it runs in production: a child process serving the trivial module over loopback.
#include "support/host_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>

namespace e2e {
namespace {

// Starts the host as a separate process and judges it from outside, by its HTTP answers, its
// stderr text and its exit code. Tests that need a running host adjust the options from Trivial,
// construct a HostProcess and send requests through it. Tests of a failing start use RunHost,
// which returns the exit code and stderr of a process that ends by itself. Where a request must
// still be running at the stop, a second thread sends it and the test waits for the module's
// stderr line before signalling.
constexpr const char* kSlowStarted = "trivial module: slow request started";
// Bounds the waits for a stderr line or for the exit, so that a hung host fails the test instead
// of blocking the run.
constexpr std::chrono::seconds kWait{60};

// Returned by value, so a test can change threads, limits or environment on its own copy; the
// changes must come before HostProcess is constructed, which starts the process.
HostOptions Trivial() {
  HostOptions options;
  options.module = TRIVIAL_MODULE;
  return options;
}

TEST(HostProcessTest, ServesSeveralRequestsOnOneConnectionAndLogsItsLifecycle) {
  auto options = Trivial();
  // Fixes the zone, so that the time zone line expected in the log does not depend on the machine.
  options.environment = {{"TZ", "America/Sao_Paulo"}};
  HostProcess host(options);
  auto client = host.Client();
  for (const char* target : {"/", "/echo", "/"})
    EXPECT_EQ(client.Get(target).status, 200);
  // A host that closed the connection after an answer would force the client to connect again and
  // push this count past 1.
  EXPECT_EQ(client.Connections(), 1);

  const auto echo = client.Send(HttpRequest("POST", "/echo?x=1", "abc")).Json();
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["target"], "/echo?x=1");
  EXPECT_EQ(echo["body_size"], 3);
  EXPECT_EQ(echo["client"], "127.0.0.1");

  // The stop comes before stderr is read, because the last two expected lines are written while
  // the host shuts down.
  EXPECT_EQ(host.Stop(), 0);
  const auto log = host.Stderr();
  for (const std::string& line : std::vector<std::string>{
           "quorvane-host: starting (pid ", "quorvane-host: time zone America/Sao_Paulo\n",
           "quorvane-host: module ready: " + host.ModulePath().string() + " (trivial test module)\n",
           "quorvane-host: listening on 127.0.0.1:" + std::to_string(host.Port()) + "\n",
           "quorvane-host: stopping on SIGTERM", "quorvane-host: stopped\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST(HostProcessTest, RunsAsManyModuleCallsAtOnceAsItHasThreads) {
  auto options = Trivial();
  // Matches n=4 in the request below: with three threads the fourth call could not enter while the
  // others wait for it, and the meeting would fail.
  options.threads = 4;
  HostProcess host(options);
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 4; ++i) {
    // The async policy matters: a deferred call would run only inside get(), one after another,
    // and the four requests could never meet.
    answers.push_back(
        std::async(std::launch::async, [&host] { return host.Send(HttpRequest("GET", "/meet?n=4")).status; }));
  }
  for (auto& answer : answers)
    EXPECT_EQ(answer.get(), 200);  // 504 when they could not all meet
}

TEST(HostProcessTest, RefusesABodyOverTheLimitWith413) {
  auto options = Trivial();
  // The limit is inclusive: 1024 bytes are echoed below, while 4096 are refused with the
  // configured figure in the message.
  options.max_body = 1024;
  HostProcess host(options);
  EXPECT_EQ(host.Send(HttpRequest("POST", "/echo", std::string(1024, 'a'))).Json()["body_size"], 1024);
  const auto refused = host.Send(HttpRequest("POST", "/echo", std::string(4096, 'a')));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.Json(), nlohmann::json({{"error", "Corpo da requisição maior que o limite de 1024 bytes"}}));
  // A body far beyond the socket buffers: the host reads and drops it, so the answer still arrives.
  EXPECT_EQ(host.Send(HttpRequest("POST", "/echo", std::string(8 << 20, 'a'))).status, 413);
}

TEST(HostProcessTest, RefusesHugeHeaders) {
  HostProcess host(Trivial());
  auto request = HttpRequest();
  request.Header("X-Enorme", std::string(32 * 1024, 'a'));
  const auto refused = host.Send(request);
  EXPECT_EQ(refused.status, 431);
  EXPECT_TRUE(refused.Json().contains("error"));

  // A target that alone passes the limit is named as the culprit.
  const auto long_target = host.Send(HttpRequest("GET", "/quorvane/api/ping?x=" + std::string(1 << 20, 'a')));
  EXPECT_EQ(long_target.status, 414);
  EXPECT_TRUE(long_target.Json().contains("error"));
}

TEST(HostProcessTest, ANotReadyModuleIsAnswered503AndReportedOnStderr) {
  auto options = Trivial();
  // The module takes this text as its reason for not being ready, and the host passes it on in the
  // 503 body and on stderr.
  options.environment = {{"TRIVIAL_MODULE_NOT_READY", "arquivo de configuração não encontrado"}};
  HostProcess host(options);
  for (const char* target : {"/", "/quorvane/api/ping"}) {
    const auto response = host.Send(HttpRequest("GET", target));
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.Json(), nlohmann::json({{"error", "arquivo de configuração não encontrado"}}));
  }
  EXPECT_NE(host.Stderr().find("quorvane-host: module not ready: arquivo de configuração não encontrado\n"),
            std::string::npos);
  // A module that is not ready does not count as a failed start: the host keeps serving and still
  // exits with 0.
  EXPECT_EQ(host.Stop(), 0);
}

TEST(HostProcessTest, StreamsALongAnswerWhole) {
  HostProcess host(Trivial());
  constexpr int kKib = 4096;
  std::string expected;
  // Block i starts at letter i % 26, so block 0 starts with "a" and block 1 with "b"; a lost block
  // or two swapped neighbours change the text.
  for (int i = 0; i < kKib; ++i) {
    for (int j = 0; j < 1024; ++j)
      expected.push_back(static_cast<char>('a' + (i + j) % 26));
  }
  const auto chunked = host.Send(HttpRequest("GET", "/stream?kib=" + std::to_string(kKib)));
  EXPECT_EQ(chunked.Header("Transfer-Encoding"), "chunked");
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 4 MiB.
  EXPECT_TRUE(chunked.body == expected);

  auto old = HttpRequest("GET", "/stream?kib=" + std::to_string(kKib));
  // Version 10 is HTTP/1.0, which has no chunked coding, so the end of the body is marked by
  // closing the connection.
  old.version = 10;
  const auto until_close = host.Send(old);
  EXPECT_FALSE(until_close.Header("Transfer-Encoding"));
  EXPECT_TRUE(until_close.body == expected);
}

TEST(HostProcessTest, StopLetsARequestInProgressFinish) {
  for (const int signal : {SIGTERM, SIGINT}) {
    auto options = Trivial();
    options.drain_seconds = 30;
    HostProcess host(options);
    auto slow = std::async(std::launch::async, [&host] { return host.Send(HttpRequest("GET", "/slow?ms=500")); });
    // Without this wait the signal could arrive before the request does, and the test would no
    // longer cover a request in progress.
    ASSERT_TRUE(host.Process().WaitForStderr(kSlowStarted, kWait));
    host.Process().Signal(signal);
    EXPECT_EQ(slow.get().Json(), nlohmann::json({{"ok", true}}));
    // WaitForExit gives an optional, so running out of time compares unequal to 0 and fails as a
    // wrong exit code does.
    EXPECT_EQ(host.Process().WaitForExit(kWait), 0);
    EXPECT_NE(host.Stderr().find(signal == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM"), std::string::npos);
  }
}

TEST(HostProcessTest, CutsARequestStillRunningAtTheDrainDeadline) {
  auto options = Trivial();
  options.drain_seconds = 1;
  HostProcess host(options);
  // Returns 2 s after the deadline, well inside the second period the host grants before giving up.
  auto slow = std::async(std::launch::async, [&host] { return host.Send(HttpRequest("GET", "/slow?ms=3000")); });
  ASSERT_TRUE(host.Process().WaitForStderr(kSlowStarted, kWait));
  EXPECT_EQ(host.Stop(), 0);
  // The connection was cut at the deadline, so the client gets an exception instead of an answer,
  // although the host itself ends with 0.
  EXPECT_ANY_THROW(slow.get());
  EXPECT_NE(host.Stderr().find("quorvane-host: stopped\n"), std::string::npos);
}

TEST(HostProcessTest, ExitsWithoutUnloadingWhenAModuleCallNeverReturns) {
  auto options = Trivial();
  options.drain_seconds = 1;
  HostProcess host(options);
  // 3600000 ms is an hour, far past the drain second, so for this test the call never returns.
  auto stuck = std::async(std::launch::async, [&host] { return host.Send(HttpRequest("GET", "/slow?ms=3600000")); });
  ASSERT_TRUE(host.Process().WaitForStderr(kSlowStarted, kWait));
  EXPECT_EQ(host.Stop(), 1);
  EXPECT_ANY_THROW(stuck.get());
  EXPECT_NE(host.Stderr().find("after the drain deadline; exiting without unloading the module"), std::string::npos);
  // The search text does not match "stopping on SIGTERM"; it rules out just the final line of an
  // orderly stop.
  EXPECT_EQ(host.Stderr().find("quorvane-host: stopped"), std::string::npos);
}

TEST(HostProcessTest, ABadModulePathFailsClearly) {
  const auto run = RunHost({"--module", "/nonexistent/agendamento.so", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.stderr_text.find("quorvane-host: error: cannot load module /nonexistent/agendamento.so: "),
            std::string::npos)
      << run.stderr_text;
  // The module is loaded before the port is opened, so a bad path must never get as far as
  // listening.
  EXPECT_EQ(run.stderr_text.find("listening"), std::string::npos);
}

// The parameter is the whole argument list of one run.
class BadFlagsTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadFlagsTest, PrintUsageAndExit2) {
  const auto run = RunHost(GetParam());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.stderr_text.find("usage: quorvane-host --module PATH --listen HOST:PORT"), std::string::npos)
      << run.stderr_text;
}

// Covers absent required flags, a flag without its value, an address without a port, a port one
// above the maximum of 65535, zero threads, a size with a unit, a negative time and an unknown
// flag.
INSTANTIATE_TEST_SUITE_P(
    HostProcess, BadFlagsTest,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"--module", TRIVIAL_MODULE},
        std::vector<std::string>{"--listen", "127.0.0.1:0"},
        std::vector<std::string>{"--module", TRIVIAL_MODULE, "--listen"},
        std::vector<std::string>{"--module", TRIVIAL_MODULE, "--listen", "127.0.0.1"},
        std::vector<std::string>{"--module", TRIVIAL_MODULE, "--listen", "127.0.0.1:65536"},
        std::vector<std::string>{"--module", TRIVIAL_MODULE, "--listen", "127.0.0.1:0", "--threads", "0"},
        std::vector<std::string>{"--module", TRIVIAL_MODULE, "--listen", "127.0.0.1:0", "--max-body", "16M"},
        std::vector<std::string>{"--module", TRIVIAL_MODULE, "--listen", "127.0.0.1:0", "--drain-seconds", "-1"},
        std::vector<std::string>{"--module", TRIVIAL_MODULE, "--listen", "127.0.0.1:0", "--port", "1"}));

TEST(HostProcessTest, AnAddressInUseFailsClearly) {
  // Has to stay alive until the second run has ended, since it is what keeps the port taken.
  HostProcess first(Trivial());
  const auto address = "127.0.0.1:" + std::to_string(first.Port());
  const auto run = RunHost({"--module", TRIVIAL_MODULE, "--listen", address});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.stderr_text.find("quorvane-host: error: cannot listen on " + address), std::string::npos)
      << run.stderr_text;
}

}  // namespace
}  // namespace e2e
