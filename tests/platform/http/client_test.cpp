#include "platform/http/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "test_server.h"

namespace http {
namespace {

using http_test::TestServer;

// What the completions of a test saw, gathered on the client's thread.
struct Outcomes {
  std::mutex mutex;
  std::vector<std::string> answers;  // bodies
  std::vector<std::string> errors;   // messages; "aborted: " in front of an abort's
  std::promise<void> all_done;
  std::size_t expected = 0;

  void Add(Result result) {
    std::lock_guard lock(mutex);
    try {
      answers.push_back(result.Take().body);
    } catch (const TransferError& error) {
      errors.push_back((error.Aborted() ? "aborted: " : "") + std::string(error.what()));
    }
    if (answers.size() + errors.size() == expected) all_done.set_value();
  }
};

TEST(ClientTest, RunsManyTransfersAtOnceAndChainsTheNextFromACompletion) {
  constexpr int kTransfers = 6;
  TestServer server("127.0.0.1", kTransfers + 2);
  std::vector<std::unique_ptr<Request>> requests;
  Outcomes outcomes;
  outcomes.expected = kTransfers;
  Client client;
  for (int at = 0; at < kTransfers; ++at) {
    auto& request = *requests.emplace_back(std::make_unique<Request>());
    request.BaseUrl(server.Url("/cookie")).AddHeader("X-Set-Cookie", "n=" + std::to_string(at));
  }
  client.Post([&] {
    for (auto& request : requests) {
      client.Start(*request, Method::kGet, [&client, &request = *request, &server, &outcomes](Result first) {
        const Response granted = first.Take();
        EXPECT_EQ(granted.status_code, 204);
        // The second step on the same object carries the cookie of its own first answer, and it is held with all
        // the others.
        request.ClearHeaders()
            .AddHeader("Cookie", granted.CookieSet("n").value_or("none"))
            .BaseUrl(server.Url("/hang"));
        client.Start(request, Method::kGet, [&request, &client, &server, &outcomes](Result held) {
          EXPECT_EQ(held.Take().body, "released");
          request.BaseUrl(server.Url("/echo"));
          client.Start(request, Method::kGet, [&outcomes](Result echo) { outcomes.Add(std::move(echo)); });
        });
      });
    }
  });
  // Every transfer is held by the server at the same moment: none waited for another.
  server.WaitForHang(kTransfers);
  server.ReleaseHangs();
  outcomes.all_done.get_future().wait();
  std::vector<std::string> cookies;
  for (const std::string& body : outcomes.answers)
    cookies.push_back(nlohmann::json::parse(body)["cookie"]);
  std::sort(cookies.begin(), cookies.end());
  EXPECT_EQ(cookies, (std::vector<std::string>{"n=0", "n=1", "n=2", "n=3", "n=4", "n=5"}));
  EXPECT_TRUE(outcomes.errors.empty());
}

TEST(ClientTest, StopEndsEveryTransferInFlightAndWhatTheirCompletionsStart) {
  TestServer server("127.0.0.1", 6);
  Request held_a, held_b, next;
  Outcomes outcomes;
  outcomes.expected = 3;
  held_a.BaseUrl(server.Url("/hang"));
  held_b.BaseUrl(server.Url("/hang"));
  next.BaseUrl(server.Url("/echo"));
  {
    Client client;
    client.Post([&] {
      client.Start(held_a, Method::kGet, [&](Result result) {
        outcomes.Add(std::move(result));
        // Started while the client stops: it ends as aborted too, never sent.
        client.Start(next, Method::kGet, [&](Result result) { outcomes.Add(std::move(result)); });
      });
      client.Start(held_b, Method::kGet, [&](Result result) { outcomes.Add(std::move(result)); });
    });
    server.WaitForHang(2);
    client.Stop();
    EXPECT_EQ(outcomes.all_done.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
  }
  EXPECT_EQ(outcomes.errors, std::vector<std::string>(3, "aborted: transfer aborted: the request was stopped"));
  EXPECT_EQ(server.Requests(), 2u);
}

TEST(ClientTest, ARequestThatCannotStartEndsThroughItsCompletion) {
  TestServer server("127.0.0.1");
  Request aborted;
  aborted.BaseUrl(server.Url("/echo")).Abort();
  Outcomes outcomes;
  outcomes.expected = 1;
  Client client;
  bool inside_start = false;
  client.Post([&] {
    inside_start = true;
    client.Start(aborted, Method::kGet, [&](Result result) {
      // Never from within Start: the caller's own state is not changed under it.
      EXPECT_FALSE(inside_start);
      outcomes.Add(std::move(result));
    });
    inside_start = false;
  });
  outcomes.all_done.get_future().wait();
  EXPECT_EQ(outcomes.errors, std::vector<std::string>{"aborted: transfer aborted: the request was stopped"});
  EXPECT_EQ(server.Requests(), 0u);
}

}  // namespace
}  // namespace http
