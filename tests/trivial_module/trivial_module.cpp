// A stand-in service module for host tests: answers at once with a tiny JSON body, except for a few paths that
// let tests make it slow, stream, echo what it saw, or wait for company.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "platform/extension/extension.h"

namespace {

std::string not_ready_reason;

// Requests waiting in "/meet" until enough of them run at once.
std::mutex meet_mutex;
std::condition_variable meet_changed;
int meet_arrived = 0;

std::string_view View(qv_string text) {
  return {text.data, text.size};
}
qv_string Qv(std::string_view text) {
  return {text.data(), text.size()};
}

// The value of name=... in the query string, or fallback.
long QueryNumber(std::string_view target, std::string_view name, long fallback) {
  const auto query = target.find('?');
  if (query == std::string_view::npos) return fallback;
  const std::string key = std::string(name) + "=";
  const auto at = target.find(key, query);
  return at == std::string_view::npos ? fallback : std::atol(std::string(target.substr(at + key.size())).c_str());
}

void Answer(const qv_response_writer* writer, int status, const nlohmann::json& body) {
  const std::string text = body.dump();
  writer->set_status(writer->context, status);
  writer->add_header(writer->context, Qv("Content-Type"), Qv("application/json"));
  writer->write_body(writer->context, Qv(text));
}

// Answers 1 KiB pieces without a length; stops when the host says the client is gone.
void Stream(const qv_response_writer* writer, long kib) {
  writer->set_status(writer->context, 200);
  writer->add_header(writer->context, Qv("Content-Type"), Qv("application/octet-stream"));
  std::string piece(1024, ' ');
  for (long i = 0; i < kib; ++i) {
    for (size_t j = 0; j < piece.size(); ++j)
      piece[j] = static_cast<char>('a' + (i + j) % 26);
    if (writer->write_body(writer->context, Qv(piece)) != 0) return;
  }
}

// Every caller waits until n callers have arrived (or ten seconds pass), which only works when the host runs
// that many calls at the same time.
void Meet(const qv_response_writer* writer, long n) {
  std::unique_lock lock(meet_mutex);
  ++meet_arrived;
  meet_changed.notify_all();
  const bool met = meet_changed.wait_for(lock, std::chrono::seconds{10}, [n] { return meet_arrived >= n; });
  lock.unlock();
  Answer(writer, met ? 200 : 504, {{"met", met}});
}

}  // namespace

extern "C" {

QV_EXPORT int GetExtensionVersion(qv_extension_info* info) {
  info->abi_version = QV_EXTENSION_ABI_VERSION;
  std::snprintf(info->description, sizeof info->description, "trivial test module");
  const char* reason = std::getenv("TRIVIAL_MODULE_NOT_READY");
  not_ready_reason = reason ? reason : "";
  info->not_ready_reason = reason ? not_ready_reason.c_str() : nullptr;
  return 1;
}

QV_EXPORT int HttpExtensionProc(const qv_request* request, const qv_response_writer* writer) {
  const std::string_view target = View(request->target);
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/slow") {
    // Tests wait for this line to know the call is inside the module before they stop the host.
    std::fputs("trivial module: slow request started\n", stderr);
    std::this_thread::sleep_for(std::chrono::milliseconds(QueryNumber(target, "ms", 0)));
  } else if (path == "/stream") {
    Stream(writer, QueryNumber(target, "kib", 0));
    return 1;
  } else if (path == "/meet") {
    Meet(writer, QueryNumber(target, "n", 1));
    return 1;
  } else if (path == "/fail") {
    return 0;
  } else if (path == "/echo") {
    nlohmann::json headers = nlohmann::json::object();
    for (size_t i = 0; i < request->header_count; ++i) {
      headers[std::string(View(request->headers[i].name))] = View(request->headers[i].value);
    }
    Answer(writer, 200,
           {{"method", View(request->method)},
            {"target", target},
            {"version", View(request->version)},
            {"body_size", request->body.size},
            {"client", View(request->client_address)},
            {"headers", headers}});
    return 1;
  }
  Answer(writer, 200, {{"ok", true}});
  return 1;
}

QV_EXPORT int TerminateExtension(uint32_t) {
  std::lock_guard lock(meet_mutex);
  meet_arrived = 0;
  return 1;
}
}
