/*
 * Serves the small set of paths the HTTP tests ask for, over a real server on a port the system
 * picks. Each request is counted and then handled by its path: some report what arrived, some
 * build a certain answer, and two stay open until released. Held requests, the tests waiting for
 * them and the release share one mutex and one condition variable. Once released, the server never
 * holds a request again.
 */
#include "test_server.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "quorvane-host/extension_io.h"

namespace http_test {
namespace {

using webhost::FindHeader;
using webhost::Qv;
using webhost::Reply;
using webhost::View;

nlohmann::json OrNull(std::optional<std::string_view> value) {
  return value ? nlohmann::json(std::string(*value)) : nlohmann::json(nullptr);
}

void Status(const qv_response_writer& writer, int status) {
  writer.set_status(writer.context, status);
}
void Header(const qv_response_writer& writer, std::string_view name, std::string_view value) {
  writer.add_header(writer.context, Qv(name), Qv(value));
}

}  // namespace

// A held request blocks the thread that serves it, so threads must exceed the number of requests a
// test holds at once if others are to be answered meanwhile.
TestServer::TestServer(const std::string& host, std::size_t threads) : host_(host) {
  webhost::ServerOptions options;
  options.name = "test-server";
  options.threads = threads;
  server_ = std::make_unique<webhost::HttpServer>(
      [this](const qv_request& request, const qv_response_writer& writer) { Serve(request, writer); }, options);
  server_->Start(host, 0);
}

TestServer::~TestServer() {
  // Must come before Stop: a handler still waiting in /hang or /trickle would otherwise have
  // nothing to end its wait.
  ReleaseHangs();
  server_->Stop();
}

std::string TestServer::Url(std::string_view path) const {
  return "http://" + host_ + ":" + std::to_string(server_->Port()) + std::string(path);
}

void TestServer::WaitForHang(int count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, count] { return hanging_ >= count; });
}

int TestServer::PeakHanging() {
  std::lock_guard lock(mutex_);
  return peak_hanging_;
}

void TestServer::ReleaseHangs() {
  {
    // Set under the lock, so a handler cannot check the flag, miss the notification and then sleep
    // for good.
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void TestServer::Serve(const qv_request& request, const qv_response_writer& writer) {
  ++requests_;
  const std::string_view target = View(request.target);
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/echo") {
    nlohmann::json headers = nlohmann::json::object();
    for (std::size_t at = 0; at < request.header_count; ++at) {
      std::string name(View(request.headers[at].name));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      // A repeated header keeps its last value only, since names are the keys.
      headers[name] = View(request.headers[at].value);
    }
    const nlohmann::json echo = {{"method", View(request.method)},
                                 {"target", target},
                                 {"cookie", OrNull(FindHeader(request, "Cookie"))},
                                 {"content_type", OrNull(FindHeader(request, "Content-Type"))},
                                 {"content_length", OrNull(FindHeader(request, "Content-Length"))},
                                 {"x_test", OrNull(FindHeader(request, "X-Test"))},
                                 {"authorization", OrNull(FindHeader(request, "Authorization"))},
                                 {"body", View(request.body)},
                                 {"headers", headers}};
    Reply(writer, 200, echo.dump());
  } else if (path == "/cookie") {
    Status(writer, 204);
    Header(writer, "Set-Cookie", FindHeader(request, "X-Set-Cookie").value_or(""));
    writer.write_body(writer.context, Qv(""));
  } else if (path == "/redirect") {
    Status(writer, 302);
    // Everything after ?to= is taken as it stands, so a target with its own query passes through
    // whole.
    const std::size_t to = target.find("?to=");
    Header(writer, "Location",
           to != std::string_view::npos ? target.substr(to + 4) : FindHeader(request, "X-Location").value_or("/"));
    writer.write_body(writer.context, Qv(""));
  } else if (path == "/nul") {
    // The explicit length of 9 keeps the text past the NUL: 2 bytes, the NUL and 6 more.
    Reply(writer, 200, std::string_view("ok\0hidden", 9), "text/plain");
  } else if (path.starts_with("/status/")) {
    Reply(writer, std::stoi(std::string(path.substr(8))), "status " + std::string(path.substr(8)), "text/plain");
  } else if (path.starts_with("/bytes/")) {
    // /bytes/100000 goes out as 97 pieces of 1024 bytes and a last one of 672.
    std::size_t left = std::stoul(std::string(path.substr(7)));
    const std::string piece(1024, 'x');
    Status(writer, 200);
    Header(writer, "Content-Length", std::to_string(left));
    while (left > 0) {
      const std::size_t size = std::min(left, piece.size());
      if (writer.write_body(writer.context, Qv(std::string_view(piece).substr(0, size))) != 0) return;
      left -= size;
    }
  } else if (path == "/hang") {
    std::unique_lock lock(mutex_);
    peak_hanging_ = std::max(peak_hanging_, ++hanging_);
    // Wakes WaitForHang, which sleeps on the same variable as the held handlers, so waking a
    // single sleeper could pick the wrong one.
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    --hanging_;
    lock.unlock();
    Reply(writer, 200, "released", "text/plain");
  } else if (path == "/trickle") {
    Status(writer, 200);
    // Past the size from which the host streams an answer, so that each later byte leaves at once.
    if (writer.write_body(writer.context, Qv(std::string(64 * 1024 + 1, 'x'))) != 0) return;
    std::unique_lock lock(mutex_);
    // When 200 ms pass without a release, the wait returns false and one more byte is sent; the
    // lock is dropped for the write so that ReleaseHangs is not held up.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return released_; })) {
      lock.unlock();
      if (writer.write_body(writer.context, Qv("x")) != 0) return;
      lock.lock();
    }
  } else {
    Reply(writer, 404, webhost::JsonError("no such path"));
  }
}

}  // namespace http_test
