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
