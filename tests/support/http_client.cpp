// The only translation unit of the test support that includes Beast.
#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>

#include "platform/text/text.h"

namespace e2e {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string Std(beast::string_view text) {
  return {text.data(), text.size()};
}

}  // namespace

// Exchange stores names in lower case, so the lookup lowers `name` too: "Content-Type" is found
// under "content-type".
std::optional<std::string> HttpResponse::Header(const std::string& name) const {
  const auto found = headers.find(text::ToLower(name));
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

class HttpClient::Impl {
 public:
  Impl(std::string host, std::uint16_t port) : host(std::move(host)), port(port) {}

  // Tries the resolved addresses in turn and throws when none accepts. The counter and the flag
  // change only after that, so a failed attempt is not counted and leaves the client closed.
  void Connect() {
    tcp::resolver resolver(io);
    net::connect(socket, resolver.resolve(host, std::to_string(port)));
    // Bytes left over from an earlier connection would otherwise be parsed as the start of the
    // next answer.
    buffer.clear();
    ++connections;
    open = true;
  }

  HttpResponse Exchange(const HttpRequest& request) {
    http::request<http::string_body> message(http::string_to_verb(request.method), request.target, request.version);
    // Beast has no verb for a made-up method, so its text is set instead and goes out as given.
    if (message.method() == http::verb::unknown) message.method_string(request.method);
    message.set(http::field::host, host + ":" + std::to_string(port));
    // insert appends where set would replace, so a header given twice is sent twice.
    for (const auto& [name, value] : request.headers)
      message.insert(name, value);
    message.body() = request.body;
    // An empty POST or PUT still gets "Content-Length: 0"; a GET without a body gets no length.
    if (!request.body.empty() || message.method() == http::verb::post || message.method() == http::verb::put) {
      message.prepare_payload();
    }
    beast::error_code write_error;
    http::write(socket, message, write_error);
    // A server that refuses a request early may stop reading it; its answer can still be there to read.
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // not boost::none: 1.74 compares it as 0
    // The answer to HEAD may announce a length with no body after it; without this the read would
    // wait for bytes that never come.
    parser.skip(request.method == "HEAD");
    http::read(socket, buffer, parser);
    auto answer = parser.release();
    HttpResponse response;
    response.status = static_cast<int>(answer.result_int());
    for (const auto& field : answer)
      response.headers.emplace(text::ToLower(Std(field.name_string())), Std(field.value()));
    response.body = std::move(answer.body());
    // The next Send then finds `open` false and connects anew.
    if (!answer.keep_alive()) Close();
    return response;
  }

  // Errors are dropped because the peer may already be gone, and because Send calls this while it
  // handles another exception.
  void Close() {
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    open = false;
  }

  std::string host;
  std::uint16_t port;
  net::io_context io;
  tcp::socket socket{io};
  beast::flat_buffer buffer;
  int connections = 0;
  bool open = false;
};

HttpClient::HttpClient(std::string host, std::uint16_t port) : impl_(std::make_unique<Impl>(std::move(host), port)) {}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

HttpResponse HttpClient::Send(const HttpRequest& request) {
  if (!impl_->open) impl_->Connect();
  try {
    return impl_->Exchange(request);
  } catch (...) {
    // After a failure part of an answer may still be on its way, so the connection cannot carry
    // another request.
    impl_->Close();
    throw;
  }
}

int HttpClient::Connections() const {
  return impl_->connections;
}

bool HttpClient::Open() const {
  return impl_->open;
}

HttpResponse Fetch(const std::string& host, std::uint16_t port, const HttpRequest& request) {
  HttpClient client(host, port);
  return client.Send(request);
}

}  // namespace e2e
