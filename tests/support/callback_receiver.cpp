/*
 * Runs an HTTP server on loopback whose handler records callbacks and picks the answer from the
 * start of the request target. Requests for the anonymous token are answered first and never
 * recorded. The handler's records and the readers' copies share one mutex, and each recorded
 * callback wakes the threads waiting for a count.
 */
#include "support/callback_receiver.h"

#include <thread>

#include "quorvane-host/extension_io.h"

namespace e2e {

using namespace std::chrono_literals;

CallbackReceiver::CallbackReceiver() {
  webhost::ServerOptions options;
  options.name = "callback-receiver";
  options.threads = 16;
  options.stream_threshold = 0;  // every byte goes out at once, so a caller that left is noticed
  server_ = std::make_unique<webhost::HttpServer>(
      [this](const qv_request& request, const qv_response_writer& writer) { Serve(request, writer); }, options);
  // Port 0 lets the system choose, so the port is read back from the server once it has started.
  server_->Start("127.0.0.1", 0);
}

CallbackReceiver::~CallbackReceiver() {
  server_->Stop();
}

std::string CallbackReceiver::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(server_->Port()) + "/";
}

std::size_t CallbackReceiver::Calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool CallbackReceiver::AwaitCalls(std::size_t count, std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so callbacks that came in earlier count: with three
  // recorded, waiting for two returns at once.
  return changed_.wait_for(lock, timeout, [&] { return calls_ >= count; });
}

std::map<std::pair<std::string, std::string>, int> CallbackReceiver::Slots() {
  std::lock_guard lock(mutex_);
  return slots_;
}

std::vector<std::string> CallbackReceiver::Cookies() {
  std::lock_guard lock(mutex_);
  return cookies_;
}

std::string CallbackReceiver::TokenCookieValue() const {
  return "anonimo-" + std::to_string(server_->Port());
}

void CallbackReceiver::Serve(const qv_request& request, const qv_response_writer& writer) {
  const std::string_view target = webhost::View(request.target);
  if (target.starts_with("/api/auth/anonymous")) {
    writer.set_status(writer.context, 204);
    const std::string cookie = "_token=" + TokenCookieValue() + "; Path=/";
    writer.add_header(writer.context, webhost::Qv("Set-Cookie"), webhost::Qv(cookie));
    return;
  }
  {
    // The lock ends with this block, before the answer is written; a held answer would otherwise
    // block the other handlers and the readers for up to a minute.
    std::lock_guard lock(mutex_);
    ++calls_;
    // A missing header is recorded as "?", so such calls still show up in the slots.
    ++slots_[{std::string(webhost::FindHeader(request, "X-Quorvane-Agendamento").value_or("?")),
              std::string(webhost::FindHeader(request, "X-Quorvane-Horario").value_or("?"))}];
    cookies_.emplace_back(webhost::FindHeader(request, "Cookie").value_or(""));
  }
  changed_.notify_all();
  if (target.starts_with("/nul")) {
    // The explicit length (2 + 1 + 6 = 9) keeps the text after the NUL, where a plain literal
    // would end.
    webhost::Reply(writer, 200, std::string_view("ok\0hidden", 9), "text/plain");
    return;
  }
  writer.set_status(writer.context, 200);
  const bool slow = target.starts_with("/slow");
  if (!target.starts_with("/hold") && !slow) return;
  const auto until = std::chrono::steady_clock::now() + (slow ? 5s : 60s);
  while (std::chrono::steady_clock::now() < until) {
    if (writer.write_body(writer.context, webhost::Qv(".")) != 0) return;  // the caller went away
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace e2e
