// The HTTP/1.1 server of the host. It owns sockets, parsing, limits, keep-alive and shutdown; what a request
// means is the handler's business. Handlers see the extension ABI's request and writer, so the module adapter,
// test servers and helper executables all plug in the same way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/extension/extension.h"

namespace webhost {

// Called on a worker thread, once per request. The request and writer are valid only during the call. An
// exception is answered 500 (or cuts the connection when part of the answer is already out) and logged.
using Handler = std::function<void(const qv_request& request, const qv_response_writer& writer)>;

struct ServerOptions {
  std::string name = "quorvane-host";  // prefix of the server's stderr lines
  std::size_t threads = 16;            // handler calls that may run at once
  std::size_t max_body = 16 * 1024 * 1024;
  std::size_t max_header = 16 * 1024;
  // An answer that grows past this many bytes is sent while the handler still writes, so memory stays flat.
  std::size_t stream_threshold = 64 * 1024;
  // Once no answer of at least this many bytes is being written any more, the memory the process has freed is given
  // back to the system: the allocator would otherwise keep the peak of a burst of large answers for good.
  std::size_t trim_threshold = 1024 * 1024;
  // Longest wait for the next request on a kept-alive connection, for the rest of a request, or for one write.
  std::chrono::seconds io_timeout{30};
};

class HttpServer {
 public:
  explicit HttpServer(Handler handler, ServerOptions options = {});
  // Stops with no drain when still running; that waits for handler calls still in progress.
  ~HttpServer();

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on host:port (an IP address or a name; port 0 takes a free port) and serves until Stop. Throws
  // std::runtime_error when the address cannot be bound. A server starts once.
  void Start(const std::string& host, std::uint16_t port);

  std::uint16_t Port() const;
  std::string Address() const;  // "127.0.0.1:8316", "[::1]:8316"

  // Stops accepting and closes idle connections at once; requests in progress may finish until drain has
  // passed, then every connection still open is closed and the handler calls still running are told the client
  // is gone. Returns true once all threads are joined. Returns false when a handler call is still running grace
  // after the drain deadline: its thread cannot be reclaimed, the server must then not be destroyed (the
  // destructor would wait for that call) and the process should end.
  bool Stop(std::chrono::milliseconds drain = std::chrono::seconds{5},
            std::chrono::milliseconds grace = std::chrono::seconds{5});

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace webhost
