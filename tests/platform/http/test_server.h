// A loopback HTTP server for the client's tests, on the host's own server. Paths:
//   /echo          200, JSON of what arrived: method, target, cookie, content_type, content_length, x_test
//                  (the header X-Test), authorization, body, headers (every header, names in lower case)
//   /cookie        204, with the request header X-Set-Cookie sent back as Set-Cookie
//   /redirect      302 to the request header X-Location, or to the text after "?to=" as it stands
//   /status/NNN    that status, body "status NNN"
//   /nul           200, the body "ok", a NUL byte, "hidden" (text/plain)
//   /bytes/N       200, N bytes of "x" written in 1 KiB pieces
//   /hang          answers only once ReleaseHangs is called (or the server stops)
//   /trickle       200, 64 KiB of body at once, then one byte every 200 ms until ReleaseHangs is called (or the server
//   stops)
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quorvane-host/http_server.h"

namespace http_test {

class TestServer {
 public:
  // Listens on host:0; `threads` requests are served at once (a held /hang takes one).
  explicit TestServer(const std::string& host, std::size_t threads = 4);
  ~TestServer();

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://HOST:PORT" followed by path.
  std::string Url(std::string_view path) const;
  std::uint16_t Port() const { return server_->Port(); }
  // How many requests arrived, whatever their path.
  std::size_t Requests() const { return requests_.load(); }

  // Blocks until `count` /hang requests are held at once.
  void WaitForHang(int count = 1);
  void ReleaseHangs();
  // The most /hang requests held at once so far.
  int PeakHanging();

 private:
  void Serve(const qv_request& request, const qv_response_writer& writer);

  std::string host_;
  std::atomic<std::size_t> requests_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  int hanging_ = 0;
  int peak_hanging_ = 0;
  bool released_ = false;
  std::unique_ptr<webhost::HttpServer> server_;
};

}  // namespace http_test
