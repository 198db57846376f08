// The only translation unit of the host that includes Beast: it compiles slowly, so everything else stays out.
#include "quorvane-host/http_server.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvane-host/extension_io.h"
#include "quorvane-host/log.h"
#include "quorvane-host/worker_pool.h"

namespace webhost {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// After an error answer the rest of a request is read and dropped for this long, so that closing the socket
// does not reset the connection before the client has read the answer.
constexpr std::chrono::seconds kLingerTime{5};
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// How the body of an answer is delimited on the wire.
enum class Framing { kBuffered, kLength, kChunked, kUntilClose };

// What a handler produced: status, headers and (the first part of) the body.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::uint64_t> content_length;  // declared by the handler
  std::string body;
  std::uint64_t dropped_size = 0;  // body bytes of an answer that carries none (HEAD, 204, 304)
};

// Beast 1.74 has its own string_view; these cross over.
std::string_view Std(beast::string_view text) {
  return {text.data(), text.size()};
}
beast::string_view Beast(std::string_view text) {
  return {text.data(), text.size()};
}

bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool ValidHeader(std::string_view name, std::string_view value) {
  return !name.empty() &&
         std::ranges::all_of(name, [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); }) &&
         value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool Bodyless(int status) {
  return status == 204 || status == 304;
}

// Errors that mean the bytes on the wire are not HTTP, as opposed to a peer that went away or went quiet.
bool IsMalformed(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

class Session;

// Everything the sessions need from the server.
class Server {
 public:
  Server(Handler handler, ServerOptions options);
  ~Server();

  void Start(const std::string& host, std::uint16_t port);
  bool Stop(std::chrono::milliseconds drain, std::chrono::milliseconds grace);
  tcp::endpoint Endpoint() const { return endpoint_; }

  const ServerOptions& Options() const { return options_; }
  const Handler& GetHandler() const { return handler_; }
  WorkerPool& Workers() { return workers_; }
  bool Stopping() const { return stopping_.load(); }
  void Log(std::string_view text) const { LogLine(options_.name, text); }

  // A session counts from Register to its destruction; false when the server no longer takes connections.
  bool Register(const std::shared_ptr<Session>& session);
  void Forget(Session* session);

  // An answer passed the trim threshold, and one such answer ended: the last to end trims the heap.
  void LargeAnswerStarted() { ++large_answers_; }
  void LargeAnswerEnded();

 private:
  void Accept();
  std::vector<std::shared_ptr<Session>> LiveSessions();
  bool WaitUntilNoSessions(Clock::time_point deadline);

  Handler handler_;
  ServerOptions options_;
  net::io_context io_{1};
  net::executor_work_guard<net::io_context::executor_type> work_{io_.get_executor()};
  tcp::acceptor acceptor_{io_};
  net::steady_timer accept_retry_{io_};
  tcp::endpoint endpoint_;
  WorkerPool workers_;
  std::jthread io_thread_;
  bool running_ = false;

  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> large_answers_{0};
  std::mutex sessions_mutex_;
  std::condition_variable sessions_changed_;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;
};

class Exchange;

// One client connection; every member runs on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket);
  ~Session();

  Server& Owner() { return server_; }
  beast::tcp_stream::executor_type Executor() { return stream_.get_executor(); }

  void Start();
  void Drain();  // the server stops: close now when between requests
  void Cut();    // the drain deadline passed

  // The three ways an exchange hands its answer back.
  void SendReply(Reply reply);
  void StartStream(std::shared_ptr<Exchange> exchange, Reply reply);
  void StreamPiece(std::shared_ptr<Exchange> exchange, std::shared_ptr<const std::string> piece);
  void EndStream(bool broken);

 private:
  void ReadHeader();
  void OnHeader(beast::error_code ec, std::size_t);
  void ReadBody();
  void OnBody(beast::error_code ec, std::size_t);
  bool Refuse(const beast::error_code& ec);
  bool RequestLineTooLong() const;
  void Dispatch();
  template <class Response>
  void PrepareHead(Response& response, const Reply& reply);
  void SendError(http::status status, std::string_view message);
  void AfterWrite(const beast::error_code& ec);
  void StartLinger();
  void Linger();
  void Close();

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string client_address_;
  std::weak_ptr<Exchange> exchange_;
  unsigned version_ = 11;
  bool request_keep_alive_ = false;
  bool keep_alive_ = false;  // of the answer being written
  bool head_ = false;
  Framing framing_ = Framing::kBuffered;
  bool idle_ = false;
  bool closed_ = false;
};

// One request on its way through the handler. The worker thread runs the handler and fills the answer; a
// streamed piece is handed to the session and the worker waits until it is written (or the client is gone),
// so a long answer never piles up in memory.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::shared_ptr<Session> session, http::request<http::string_body> request, std::string client_address);

  void Run();
  void Abort();
  void PieceSent(bool ok);

 private:
  static void SetStatusThunk(void* context, int status) { static_cast<Exchange*>(context)->SetStatus(status); }
  static void AddHeaderThunk(void* context, qv_string name, qv_string value) {
    static_cast<Exchange*>(context)->AddHeader(View(name), View(value));
  }
  static int WriteBodyThunk(void* context, qv_string piece) {
    return static_cast<Exchange*>(context)->Write(View(piece));
  }

  void SetStatus(int status);
  void AddHeader(std::string_view name, std::string_view value);
  int Write(std::string_view piece);
  bool WaitForPiece(std::unique_lock<std::mutex>& lock);
  void Fail(std::string_view what);
  void Finish();

  std::shared_ptr<Session> session_;
  Server& server_;
  http::request<http::string_body> request_;
  std::string method_;
  std::string version_;
  std::string client_address_;
  std::vector<qv_header> headers_;
  qv_request view_{};
  qv_response_writer writer_{};
  bool head_;

  std::mutex mutex_;
  std::condition_variable piece_sent_;
  Reply reply_;
  bool streaming_ = false;
  bool in_flight_ = false;
  bool gone_ = false;
  bool broken_ = false;
  std::uint64_t limit_ = UINT64_MAX;  // the declared length of a streamed answer
  std::uint64_t streamed_ = 0;
  bool large_ = false;  // counted as a large answer by the server
};

// --- Server -------------------------------------------------------------------------------------------------

Server::Server(Handler handler, ServerOptions options)
    : handler_(std::move(handler)),
      options_(std::move(options)),
      workers_(std::max<std::size_t>(options_.threads, 1)) {}

Server::~Server() {
  // With no drain this waits for handler calls in progress; Stop says when that can be forever.
  Stop(std::chrono::milliseconds::zero(), std::chrono::milliseconds::max());
}

void Server::Start(const std::string& host, std::uint16_t port) {
  if (running_ || stopping_) throw std::logic_error("the server starts once");
  beast::error_code ec;
  tcp::resolver resolver(io_);
  const auto results =
      resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  const auto fail = [&](std::string_view step) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + " (" + std::string(step) +
                             "): " + ec.message());
  };
  if (ec) fail("resolve");
  const tcp::endpoint wanted = results.begin()->endpoint();
  if (acceptor_.open(wanted.protocol(), ec); ec) fail("open");
  if (acceptor_.set_option(net::socket_base::reuse_address(true), ec); ec) fail("reuse address");
  if (acceptor_.bind(wanted, ec); ec) fail("bind");
  if (acceptor_.listen(net::socket_base::max_listen_connections, ec); ec) fail("listen");
  endpoint_ = acceptor_.local_endpoint();
  Accept();
  running_ = true;
  io_thread_ = std::jthread([this] { io_.run(); });
}

void Server::Accept() {
  acceptor_.async_accept(net::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      // Out of descriptors, typically: try again shortly instead of spinning.
      Log("error: accept: " + ec.message());
      accept_retry_.expires_after(kAcceptRetry);
      accept_retry_.async_wait([this](beast::error_code wait_error) {
        if (!wait_error && acceptor_.is_open()) Accept();
      });
      return;
    }
    auto session = std::make_shared<Session>(*this, std::move(socket));
    if (Register(session)) session->Start();
    Accept();
  });
}

bool Server::Register(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(sessions_mutex_);
  if (stopping_) return false;
  sessions_.emplace(session.get(), session);
  return true;
}

void Server::Forget(Session* session) {
  {
    std::lock_guard lock(sessions_mutex_);
    sessions_.erase(session);
  }
  sessions_changed_.notify_all();
}

std::vector<std::shared_ptr<Session>> Server::LiveSessions() {
  std::lock_guard lock(sessions_mutex_);
  std::vector<std::shared_ptr<Session>> live;
  for (const auto& [key, weak] : sessions_) {
    if (auto session = weak.lock()) live.push_back(std::move(session));
  }
  return live;
}

void Server::LargeAnswerEnded() {
  // Freed memory stays with the allocator's arenas (one per busy thread) unless it is handed back explicitly.
  if (--large_answers_ == 0) ::malloc_trim(0);
}

bool Server::WaitUntilNoSessions(Clock::time_point deadline) {
  std::unique_lock lock(sessions_mutex_);
  return sessions_changed_.wait_until(lock, deadline, [this] { return sessions_.empty(); });
}

bool Server::Stop(std::chrono::milliseconds drain, std::chrono::milliseconds grace) {
  if (!running_) return true;
  {
    std::lock_guard lock(sessions_mutex_);
    stopping_ = true;
  }
  net::post(io_, [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    accept_retry_.cancel();
  });
  const auto deadline_after = [](std::chrono::milliseconds wait) {
    const auto now = Clock::now();
    return wait >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)
               ? Clock::time_point::max()
               : now + wait;
  };
  // Each pass posts to every session and lets go of them before waiting, or they could never go away.
  const auto tell_sessions = [this](void (Session::*step)()) {
    for (auto& session : LiveSessions())
      net::post(session->Executor(), [session, step] { (*session.*step)(); });
  };
  tell_sessions(&Session::Drain);
  if (!WaitUntilNoSessions(deadline_after(drain))) {
    tell_sessions(&Session::Cut);
    if (!WaitUntilNoSessions(deadline_after(grace))) return false;
  }
  // No session is left, so no job is queued and no worker holds one.
  workers_.Stop();
  work_.reset();
  io_.stop();
  io_thread_.join();
  running_ = false;
  return true;
}

// --- Session ------------------------------------------------------------------------------------------------

Session::Session(Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
  beast::error_code ec;
  const auto peer = stream_.socket().remote_endpoint(ec);
  if (!ec) client_address_ = peer.address().to_string();
}

Session::~Session() {
  server_.Forget(this);
}

void Session::Start() {
  net::dispatch(Executor(), [self = shared_from_this()] { self->ReadHeader(); });
}

void Session::Drain() {
  if (idle_) Close();
}

void Session::Cut() {
  if (auto exchange = exchange_.lock()) exchange->Abort();
  Close();
}

void Session::ReadHeader() {
  if (closed_) return;
  if (server_.Stopping()) return Close();
  const auto& options = server_.Options();
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(options.max_header, UINT32_MAX)));
  parser_->body_limit(options.max_body);
  idle_ = true;
  stream_.expires_after(options.io_timeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&Session::OnHeader, shared_from_this()));
}

// After the header limit was passed: whether the parser never got to the end of the request line, so that it is the
// target that is too long rather than the header fields.
bool Session::RequestLineTooLong() const {
  return parser_->get().target().empty();
}

bool Session::Refuse(const beast::error_code& ec) {
  if (!ec) return false;
  const auto& options = server_.Options();
  if (ec == http::error::body_limit) {
    SendError(http::status::payload_too_large,
              "Corpo da requisição maior que o limite de " + std::to_string(options.max_body) + " bytes");
  } else if (ec == http::error::header_limit && RequestLineTooLong()) {
    SendError(http::status::uri_too_long,
              "Endereço da requisição maior que o limite de " + std::to_string(options.max_header) + " bytes");
  } else if (ec == http::error::header_limit) {
    SendError(http::status::request_header_fields_too_large,
              "Cabeçalhos da requisição maiores que o limite de " + std::to_string(options.max_header) + " bytes");
  } else if (IsMalformed(ec)) {
    SendError(http::status::bad_request, "Requisição HTTP inválida");
  } else {
    Close();  // the peer went away or stayed silent too long
  }
  return true;
}

void Session::OnHeader(beast::error_code ec, std::size_t) {
  idle_ = false;
  if (Refuse(ec)) return;
  const auto& request = parser_->get();
  version_ = request.version();
  // A body is framed by its length or by "chunked" alone (the parser refuses a repeated field). Any other coding, or
  // chunked combined with another, cannot be read as it was sent, and reading it as an empty body would serve its
  // bytes as the next request.
  if (const auto coding = request[http::field::transfer_encoding];
      !coding.empty() && !beast::iequals(coding, "chunked")) {
    return SendError(http::status::not_implemented, "Codificação de transferência não suportada");
  }
  if (version_ >= 11 && beast::iequals(request[http::field::expect], "100-continue")) {
    stream_.expires_after(server_.Options().io_timeout);
    net::async_write(stream_, net::const_buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this()](beast::error_code write_error, std::size_t) {
                       if (write_error) return self->Close();
                       self->ReadBody();
                     });
    return;
  }
  ReadBody();
}

void Session::ReadBody() {
  if (parser_->is_done()) return Dispatch();
  stream_.expires_after(server_.Options().io_timeout);
  http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::OnBody, shared_from_this()));
}

void Session::OnBody(beast::error_code ec, std::size_t) {
  if (Refuse(ec)) return;
  Dispatch();
}

void Session::Dispatch() {
  auto request = parser_->release();
  parser_.reset();
  request_keep_alive_ = request.keep_alive();
  head_ = request.method() == http::verb::head;
  framing_ = Framing::kBuffered;
  stream_.expires_never();  // the handler may take its time; the write of the answer sets a new limit
  auto exchange = std::make_shared<Exchange>(shared_from_this(), std::move(request), client_address_);
  exchange_ = exchange;
  server_.Workers().Post([exchange] { exchange->Run(); });
}

template <class Response>
void Session::PrepareHead(Response& response, const Reply& reply) {
  response.version(version_);
  response.result(static_cast<unsigned>(reply.status));
  for (const auto& [name, value] : reply.headers)
    response.insert(name, value);
  keep_alive_ = request_keep_alive_ && !server_.Stopping();
  response.keep_alive(keep_alive_);
}

void Session::SendReply(Reply reply) {
  if (closed_) return;
  auto response = std::make_shared<http::response<http::string_body>>();
  PrepareHead(*response, reply);
  if (!Bodyless(reply.status)) {
    response->content_length(head_ ? reply.content_length.value_or(reply.dropped_size) : reply.body.size());
    if (!head_) response->body() = std::move(reply.body);
  }
  stream_.expires_after(server_.Options().io_timeout);
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response](beast::error_code ec, std::size_t) { self->AfterWrite(ec); });
}

void Session::StartStream(std::shared_ptr<Exchange> exchange, Reply reply) {
  if (closed_) return exchange->PieceSent(false);
  struct Head {
    http::response<http::empty_body> response;
    std::optional<http::response_serializer<http::empty_body>> serializer;
  };
  auto head = std::make_shared<Head>();
  PrepareHead(head->response, reply);
  if (reply.content_length) {
    framing_ = Framing::kLength;
    head->response.content_length(*reply.content_length);
  } else if (version_ >= 11) {
    framing_ = Framing::kChunked;
    head->response.chunked(true);
  } else {
    // An HTTP/1.0 client knows no chunks: the end of the connection ends the body.
    framing_ = Framing::kUntilClose;
    keep_alive_ = false;
    head->response.keep_alive(false);
  }
  head->serializer.emplace(head->response);
  auto first = std::make_shared<const std::string>(std::move(reply.body));
  stream_.expires_after(server_.Options().io_timeout);
  http::async_write_header(stream_, *head->serializer,
                           [self = shared_from_this(), exchange, head, first](beast::error_code ec, std::size_t) {
                             if (ec) {
                               self->Close();
                               return exchange->PieceSent(false);
                             }
                             self->StreamPiece(exchange, first);
                           });
}

void Session::StreamPiece(std::shared_ptr<Exchange> exchange, std::shared_ptr<const std::string> piece) {
  if (closed_) return exchange->PieceSent(false);
  auto done = [self = shared_from_this(), exchange, piece](beast::error_code ec, std::size_t) {
    if (ec) self->Close();
    exchange->PieceSent(!ec);
  };
  stream_.expires_after(server_.Options().io_timeout);
  const net::const_buffer bytes(piece->data(), piece->size());
  if (framing_ == Framing::kChunked) {
    net::async_write(stream_, http::make_chunk(bytes), std::move(done));
  } else {
    net::async_write(stream_, bytes, std::move(done));
  }
}

void Session::EndStream(bool broken) {
  if (closed_) return;
  if (broken || framing_ == Framing::kUntilClose) return Close();
  if (framing_ == Framing::kLength) return AfterWrite({});
  stream_.expires_after(server_.Options().io_timeout);
  net::async_write(stream_, http::make_chunk_last(),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->AfterWrite(ec); });
}

void Session::AfterWrite(const beast::error_code& ec) {
  if (ec || !keep_alive_ || server_.Stopping()) return Close();
  ReadHeader();
}

void Session::SendError(http::status status, std::string_view message) {
  auto response = std::make_shared<http::response<http::string_body>>(status, version_ >= 11 ? 11 : 10);
  response->set(http::field::content_type, Beast(kJsonContentType));
  response->keep_alive(false);
  response->body() = JsonError(message);
  response->prepare_payload();
  stream_.expires_after(server_.Options().io_timeout);
  http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
    if (ec) return self->Close();
    self->StartLinger();
  });
}

void Session::StartLinger() {
  if (server_.Stopping()) return Close();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  idle_ = true;
  stream_.expires_after(kLingerTime);
  buffer_.clear();
  Linger();
}

void Session::Linger() {
  stream_.async_read_some(buffer_.prepare(64 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->Close();
    self->Linger();  // nothing was committed, so the same space is reused
  });
}

void Session::Close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

// --- Exchange -----------------------------------------------------------------------------------------------

Exchange::Exchange(std::shared_ptr<Session> session, http::request<http::string_body> request,
                   std::string client_address)
    : session_(std::move(session)),
      server_(session_->Owner()),
      request_(std::move(request)),
      method_(Std(request_.method_string())),
      version_("HTTP/" + std::to_string(request_.version() / 10) + "." + std::to_string(request_.version() % 10)),
      client_address_(std::move(client_address)),
      head_(request_.method() == http::verb::head) {
  for (const auto& field : request_)
    headers_.push_back({Qv(Std(field.name_string())), Qv(Std(field.value()))});
  view_.method = Qv(method_);
  view_.target = Qv(Std(request_.target()));
  view_.version = Qv(version_);
  view_.headers = headers_.data();
  view_.header_count = headers_.size();
  view_.body = Qv(request_.body());
  view_.client_address = Qv(client_address_);
  writer_ = {this, &SetStatusThunk, &AddHeaderThunk, &WriteBodyThunk};
}

void Exchange::Run() {
  {
    std::lock_guard lock(mutex_);
    if (gone_) return Finish();
  }
  try {
    server_.GetHandler()(view_, writer_);
  } catch (const std::exception& error) {
    Fail(error.what());
  } catch (...) {
    Fail("unknown exception");
  }
  Finish();
}

void Exchange::Abort() {
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  piece_sent_.notify_all();
}

void Exchange::PieceSent(bool ok) {
  {
    std::lock_guard lock(mutex_);
    in_flight_ = false;
    if (!ok) gone_ = true;
  }
  piece_sent_.notify_all();
}

void Exchange::SetStatus(int status) {
  std::lock_guard lock(mutex_);
  if (streaming_) return;
  reply_.status = status >= 200 && status <= 999 ? status : 500;
}

void Exchange::AddHeader(std::string_view name, std::string_view value) {
  if (!ValidHeader(name, value)) {
    server_.Log("error: dropped an invalid response header from the handler");
    return;
  }
  std::lock_guard lock(mutex_);
  if (streaming_) return;
  // The host frames the message itself; only a declared length is kept, to be checked against the body.
  if (beast::iequals(Beast(name), "content-length")) {
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size()) reply_.content_length = length;
    return;
  }
  if (beast::iequals(Beast(name), "transfer-encoding") || beast::iequals(Beast(name), "connection")) return;
  reply_.headers.emplace_back(name, value);
}

int Exchange::Write(std::string_view piece) {
  std::unique_lock lock(mutex_);
  if (gone_) return 1;
  if (head_ || Bodyless(reply_.status)) {
    reply_.dropped_size += piece.size();
    return 0;
  }
  if (!streaming_) {
    reply_.body.append(piece);
    if (reply_.body.size() <= server_.Options().stream_threshold) return 0;
    streaming_ = true;
    limit_ = reply_.content_length.value_or(UINT64_MAX);
    if (reply_.body.size() > limit_) {
      reply_.body.resize(limit_);
      broken_ = true;
    }
    streamed_ = reply_.body.size();
    in_flight_ = true;
    net::post(session_->Executor(),
              [session = session_, self = shared_from_this(), reply = std::move(reply_)]() mutable {
                session->StartStream(self, std::move(reply));
              });
  } else {
    if (broken_) return 1;
    if (piece.size() > limit_ - streamed_) {
      piece = piece.substr(0, limit_ - streamed_);
      broken_ = true;
    }
    if (piece.empty()) return broken_ ? 1 : 0;  // an empty chunk would end the body
    streamed_ += piece.size();
    if (!large_ && streamed_ >= server_.Options().trim_threshold) {
      large_ = true;
      server_.LargeAnswerStarted();
    }
    in_flight_ = true;
    net::post(session_->Executor(),
              [session = session_, self = shared_from_this(), bytes = std::make_shared<const std::string>(piece)] {
                session->StreamPiece(self, bytes);
              });
  }
  return WaitForPiece(lock) && !broken_ ? 0 : 1;
}

bool Exchange::WaitForPiece(std::unique_lock<std::mutex>& lock) {
  piece_sent_.wait(lock, [this] { return !in_flight_ || gone_; });
  return !gone_;
}

void Exchange::Fail(std::string_view what) {
  server_.Log("error: request handler failed: " + std::string(what));
  std::lock_guard lock(mutex_);
  if (streaming_) {
    broken_ = true;
    return;
  }
  reply_ = Reply{};
  reply_.status = 500;
  reply_.headers.emplace_back("Content-Type", kJsonContentType);
  reply_.body = JsonError("Erro interno do servidor");
}

void Exchange::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (!streaming_) {
      net::post(session_->Executor(), [session = session_, reply = std::move(reply_), gone = gone_]() mutable {
        if (gone) return session->EndStream(true);
        session->SendReply(std::move(reply));
      });
      return;
    }
    const bool short_body = limit_ != UINT64_MAX && streamed_ != limit_;
    net::post(session_->Executor(),
              [session = session_, broken = broken_ || gone_ || short_body] { session->EndStream(broken); });
  }
  // Only the worker writes large_, and the handler has returned.
  if (large_) server_.LargeAnswerEnded();
}

}  // namespace

class HttpServer::Impl : public Server {
  using Server::Server;
};

HttpServer::HttpServer(Handler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

HttpServer::~HttpServer() = default;

void HttpServer::Start(const std::string& host, std::uint16_t port) {
  impl_->Start(host, port);
}

std::uint16_t HttpServer::Port() const {
  return impl_->Endpoint().port();
}

std::string HttpServer::Address() const {
  const auto endpoint = impl_->Endpoint();
  const auto address = endpoint.address().to_string();
  return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port());
}

bool HttpServer::Stop(std::chrono::milliseconds drain, std::chrono::milliseconds grace) {
  return impl_->Stop(drain, grace);
}

}  // namespace webhost
