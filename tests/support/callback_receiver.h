// A loopback receiver of the scheduler's callbacks for tests that run the real host: it grants the anonymous token
// (GET /api/auth/anonymous answers 204 with the cookie "_token=" TokenCookieValue()), answers a callback to "/hold"
// by trickling its body a byte at a time until the caller goes away (or for a minute at most), one to "/slow" the
// same way for five seconds, then ends its answer (200), one to "/nul" with
// 200 and the body "ok", a NUL byte, "hidden", and any other callback with 200 at once. Every callback is counted by
// its slot headers (schedule and minute), and the Cookie header it carried is kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "quorvane-host/http_server.h"

namespace e2e {

class CallbackReceiver {
 public:
  // Listens on a free port of 127.0.0.1.
  CallbackReceiver();
  ~CallbackReceiver();
  CallbackReceiver(const CallbackReceiver&) = delete;
  CallbackReceiver& operator=(const CallbackReceiver&) = delete;

  // "http://127.0.0.1:PORT/"
  std::string BaseUrl() const;
  std::size_t Calls();
  // Returns false when fewer than `count` callbacks arrived within `timeout`.
  bool AwaitCalls(std::size_t count, std::chrono::seconds timeout);
  // How often each slot (the X-Quorvane-Agendamento and X-Quorvane-Horario headers) was called.
  std::map<std::pair<std::string, std::string>, int> Slots();
  // The Cookie header of each callback in the order they arrived; empty for a callback without one.
  std::vector<std::string> Cookies();
  // What the token cookie that this receiver grants holds: its own port, so a cookie names who granted it.
  std::string TokenCookieValue() const;

 private:
  void Serve(const qv_request& request, const qv_response_writer& writer);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t calls_ = 0;
  std::map<std::pair<std::string, std::string>, int> slots_;
  std::vector<std::string> cookies_;
  std::unique_ptr<webhost::HttpServer> server_;  // last: stopped before the members it uses go
};

}  // namespace e2e
