#include "platform/web/request_logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/web/middlewares.h"
#include "support/file_text.h"
#include "support/local_moment.h"
#include "support/temp_folder.h"

namespace web {
namespace {

namespace fs = std::filesystem;

using support::TempFolder;

using support::LocalMoment;

TEST(LogFileProviderTest, LineAndFileName) {
  LogRecord record{
      "10.0.0.7", LocalMoment(2026, 12, 14, 16, 5, 9), "curl/8", "GET", "/quorvane/api/ping", "HTTP/1.1", 200,
      123,        std::chrono::microseconds(5)};
  EXPECT_EQ(LogFileProvider::FormatLine(record),
            "10.0.0.7 [14/12/2026 16:05:09] curl/8 \"GET /quorvane/api/ping HTTP/1.1\" 200 123");
  record.user_agent.clear();
  EXPECT_EQ(LogFileProvider::FormatLine(record),
            "10.0.0.7 [14/12/2026 16:05:09] - \"GET /quorvane/api/ping HTTP/1.1\" 200 123");
  LogFileProvider provider("/srv/app/logs", "agendamento");
  EXPECT_EQ(provider.FileFor(record.time), fs::path("/srv/app/logs/access_agendamento_2026-12-14.log"));
}

// The file stays open from batch to batch: lines of later batches follow the earlier ones, a new day goes to its own
// file, and a file removed in between (the folder with it) is made again instead of taking the lines with it.
TEST(LogFileProviderTest, BatchesAppendAndARemovedFileIsMadeAgain) {
  TempFolder folder;
  const fs::path logs = fs::path(folder.path()) / "logs";
  LogFileProvider provider(logs, "mod");
  const auto record = [](int day, const std::string& path) {
    return LogRecord{"10.0.0.7", LocalMoment(2026, 12, day, 9, 0, 0), "", "GET", path, "HTTP/1.1", 200, 1, {}};
  };
  const auto lines_of = [&](int day) {
    const fs::path file = logs / ("access_mod_2026-12-" + std::to_string(day) + ".log");
    return fs::exists(file) ? support::ReadFile(file) : std::string();
  };
  provider.Write({record(14, "/a")});
  provider.Write({record(14, "/b"), record(15, "/c")});
  EXPECT_NE(lines_of(14).find("/a HTTP/1.1\" 200 1\r\n"), std::string::npos);
  EXPECT_NE(lines_of(14).find("/b HTTP/1.1\" 200 1\r\n"), std::string::npos);
  EXPECT_EQ(lines_of(15).find("/a "), std::string::npos);
  EXPECT_NE(lines_of(15).find("/c "), std::string::npos);
  fs::remove_all(logs);
  provider.Write({record(15, "/d")});
  EXPECT_EQ(lines_of(15), "10.0.0.7 [15/12/2026 09:00:00] - \"GET /d HTTP/1.1\" 200 1\r\n");
}

// Many request threads through a queue far smaller than the load: every request still has its line once the
// logger has stopped.
TEST(RequestLoggerTest, EveryRequestHasItsLineAfterStop) {
  TempFolder folder;
  const clocks::ManualClock clock(LocalMoment(2026, 12, 14, 10, 0, 0));
  RequestLogger logger(clock, 4);
  logger.RegisterProvider(std::make_unique<LogFileProvider>(fs::path(folder.path()) / "logs", "mod"));
  App app;  // the service's order: the logger inside the error handler still logs the final status
  app.Use(HandleException());
  app.Use(logger.Callback());
  app.Get("/ok", [](Request&, Response& response) { response.SetContent({{"a", 1}}); });
  app.Get("/fail", [](Request&, Response&) { throw std::runtime_error("x"); });

  constexpr int kThreads = 8;
  constexpr int kPerThread = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&app, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Request request({"GET", (i % 5 == 0) ? "/fail" : "/ok", "HTTP/1.1", {}, "", "127.0.0." + std::to_string(t)});
        Response response;
        app.Handle(request, response);
        response.Finish();
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  logger.Stop();

  const std::string text = support::ReadFile(fs::path(folder.path()) / "logs" / "access_mod_2026-12-14.log");
  size_t lines = 0, failures = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
    ++lines;
  for (size_t at = 0; (at = text.find("\"GET /fail HTTP/1.1\" 500 ", at)) != std::string::npos; ++at)
    ++failures;
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(failures, static_cast<size_t>(kThreads * kPerThread / 5));
  EXPECT_NE(text.find("\"GET /ok HTTP/1.1\" 200 7\r\n"), std::string::npos);
}

}  // namespace
}  // namespace web
