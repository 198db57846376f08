// The host's HTTP server in-process, driven by plain C++ handlers over real loopback connections.
#include "quorvane-host/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <string>

#include "quorvane-host/extension_io.h"
#include "support/http_client.h"

namespace webhost {
namespace {

using e2e::HttpClient;
using e2e::HttpRequest;

// Runs HttpServer inside the test process with lambdas as handlers and checks what clients
// receive. The small helpers call the writer's function pointers with its context, so a handler
// can produce answers piece by piece. ServerTest owns the server: a test calls Serve first, then
// connects with HttpClient, or with RawConnection where the exact bytes or the moment of closing
// matter. Handlers run on the server's threads, so results come back through promises, and latches
// fix the order of events instead of sleeps.
void Status(const qv_response_writer& writer, int status) {
  writer.set_status(writer.context, status);
}
// Passes name and value on unchecked, which lets a test offer headers that the server has to drop.
void Header(const qv_response_writer& writer, std::string_view name, std::string_view value) {
  writer.add_header(writer.context, Qv(name), Qv(value));
}
// Returns the writer's result: 0 means the piece was taken, anything else that the connection is
// gone and the handler should stop writing.
int Write(const qv_response_writer& writer, std::string_view piece) {
  return writer.write_body(writer.context, Qv(piece));
}

// A server on 127.0.0.1 with a free port, stopped at the end of the test.
class ServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port, so tests can run side by side; the real number is
  // known from Port() once Start has returned.
  void Serve(Handler handler, ServerOptions options = {}) {
    server_ = std::make_unique<HttpServer>(std::move(handler), std::move(options));
    server_->Start("127.0.0.1", 0);
  }
  // Gives a new client at each call, so a test about connection reuse must keep one in a variable.
  HttpClient Client() const { return HttpClient("127.0.0.1", server_->Port()); }

  // Destroyed with the fixture, after the locals of the test body are gone. A test whose handler
  // may still be using such locals must reset it itself, as the last test does.
  std::unique_ptr<HttpServer> server_;
};

// A plain socket for what a well-behaved client library will not send.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order, hence htons here and htonl
    // below.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
  }
  // Also serves as the client's departure: one test ends the scope of a connection to leave in the
  // middle of an answer.
  ~RawConnection() { ::close(fd_); }

  void Send(std::string_view bytes) const {
    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion; without it
    // SIGPIPE would end the whole test process.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until text has arrived or the server closes the connection.
  std::string ReadUntil(std::string_view text) const {
    std::string received;
    char chunk[4096];
    // Searches all the text received so far, not just the last chunk, because the marker may be
    // split between two reads.
    while (received.find(text) == std::string::npos) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero is an orderly close and a negative value an error; in both cases the caller gets what
      // had arrived, possibly an empty string.
      if (got <= 0) break;
      received.append(chunk, static_cast<size_t>(got));
    }
    return received;
  }

 private:
  int fd_;
};

TEST_F(ServerTest, ServesOnAFreePortUntilStopped) {
  Serve([](const qv_request& request, const qv_response_writer& writer) {
    Reply(writer, 200, std::string(View(request.method)) + " " + std::string(View(request.target)), "text/plain");
  });
  ASSERT_NE(server_->Port(), 0);
  EXPECT_EQ(server_->Address(), "127.0.0.1:" + std::to_string(server_->Port()));

  auto response = Client().Send(HttpRequest("PATCH", "/a/b?c=d%20e"));
  EXPECT_EQ(response.status, 200);
  // The target reaches the handler undecoded: "%20" and the query string stay as they were sent.
  EXPECT_EQ(response.body, "PATCH /a/b?c=d%20e");
  EXPECT_EQ(response.Header("Content-Type"), "text/plain");

  EXPECT_TRUE(server_->Stop());
  EXPECT_ANY_THROW(Client().Get("/"));
}

TEST_F(ServerTest, ServesOnASecondLoopbackAddress) {
  HttpServer other([](const qv_request&, const qv_response_writer& writer) { Reply(writer, 200, "{}"); });
  other.Start("127.0.0.2", 0);
  EXPECT_EQ(other.Address(), "127.0.0.2:" + std::to_string(other.Port()));
  EXPECT_EQ(e2e::Fetch("127.0.0.2", other.Port(), HttpRequest()).status, 200);
  EXPECT_TRUE(other.Stop());
}

TEST_F(ServerTest, HandlerSeesRequestLineHeadersBodyAndClient) {
  std::promise<std::string> seen;
  Serve([&seen](const qv_request& request, const qv_response_writer& writer) {
    // Looks up "x-tag" for a header sent as "X-Tag", so the lookup must ignore case. The views are
    // copied into a string that can outlive the request.
    seen.set_value(std::string(View(request.version)) + "|" + std::string(FindHeader(request, "x-tag").value_or("")) +
                   "|" + std::string(View(request.body)) + "|" + std::string(View(request.client_address)));
    Reply(writer, 201, "{}");
  });
  auto request = HttpRequest("POST", "/", "corpo ç");
  request.Header("X-Tag", "valor");
  EXPECT_EQ(Client().Send(request).status, 201);
  EXPECT_EQ(seen.get_future().get(), "HTTP/1.1|valor|corpo ç|127.0.0.1");
}

TEST_F(ServerTest, KeepsTheConnectionAliveUnlessTheClientClosesIt) {
  Serve([](const qv_request&, const qv_response_writer& writer) { Reply(writer, 200, "{}"); });
  auto client = Client();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(client.Get("/").status, 200);
  // Checked before the closing requests below, which make the client open further connections.
  EXPECT_EQ(client.Connections(), 1);
  EXPECT_TRUE(client.Open());

  auto closing = HttpRequest();
  closing.Header("Connection", "close");
  EXPECT_EQ(client.Send(closing).Header("Connection"), "close");
  EXPECT_FALSE(client.Open());

  auto old = HttpRequest();
  // HTTP/1.0 closes after the answer unless the client asks otherwise, so no Connection header is
  // needed here.
  old.version = 10;
  EXPECT_EQ(client.Send(old).status, 200);
  EXPECT_FALSE(client.Open());
}

// How the server turns what a handler did into an answer.
struct AnswerCase {
  const char* name;
  const char* method;
  Handler handler;
  int status;
  // Empty means that the header must be absent, as for 204, which differs from a length of "0".
  std::optional<std::string> content_length;
  std::string body;

  // GoogleTest finds this by argument lookup and prints the name in failure messages instead of
  // the bytes of the struct.
  friend void PrintTo(const AnswerCase& answer, std::ostream* out) { *out << answer.name; }
};

class AnswerTest : public ServerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, Answers) {
  Serve(GetParam().handler);
  const auto response = Client().Send(HttpRequest(GetParam().method, "/"));
  EXPECT_EQ(response.status, GetParam().status);
  EXPECT_EQ(response.Header("Content-Length"), GetParam().content_length);
  EXPECT_EQ(response.body, GetParam().body);
}

// The 500 bodies are 36 bytes: 10 for the opening up to the text, 24 for the message and 2 for the
// end. The exception's own text must not reach the client. HEAD reports the 5 bytes that GET would
// have sent, without sending them.
INSTANTIATE_TEST_SUITE_P(
    Server, AnswerTest,
    ::testing::Values(
        AnswerCase{"NothingWrittenIsAnEmpty200", "GET", [](const qv_request&, const qv_response_writer&) {}, 200, "0",
                   ""},
        AnswerCase{"PiecesAreJoined", "GET",
                   [](const qv_request&, const qv_response_writer& w) {
                     Write(w, "ab");
                     // An empty piece adds nothing and does not end the answer: 2 + 0 + 2 gives
                     // the length 4.
                     Write(w, "");
                     Write(w, "cd");
                   },
                   200, "4", "abcd"},
        AnswerCase{"ExceptionBecomesJson500", "GET",
                   [](const qv_request&, const qv_response_writer&) { throw std::runtime_error("segredo interno"); },
                   500, "36", R"({"error":"Erro interno do servidor"})"},
        AnswerCase{"ExceptionDiscardsWhatWasBuffered", "GET",
                   [](const qv_request&, const qv_response_writer& w) {
                     Reply(w, 200, "parcial");
                     // The reply above is still in the buffer, so the server can discard it and
                     // answer 500 instead.
                     throw std::runtime_error("depois");
                   },
                   500, "36", R"({"error":"Erro interno do servidor"})"},
        AnswerCase{"StatusOutOfRangeBecomes500", "GET",
                   [](const qv_request&, const qv_response_writer& w) { Status(w, 42); }, 500, "0", ""},
        AnswerCase{"BufferedBodyWinsOverADeclaredLength", "GET",
                   [](const qv_request&, const qv_response_writer& w) {
                     // Sent as declared, 99 would leave the client waiting for 96 bytes that never
                     // come; the buffered size of 3 replaces it.
                     Header(w, "Content-Length", "99");
                     Write(w, "abc");
                   },
                   200, "3", "abc"},
        AnswerCase{"NoContentCarriesNoBody", "GET",
                   [](const qv_request&, const qv_response_writer& w) { Reply(w, 204, "ignorado"); }, 204, std::nullopt,
                   ""},
        AnswerCase{"HeadGetsTheLengthButNoBody", "HEAD",
                   [](const qv_request&, const qv_response_writer& w) { Reply(w, 200, "12345"); }, 200, "5", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, DropsHeadersThatWouldSplitTheAnswer) {
  Serve([](const qv_request&, const qv_response_writer& w) {
    Header(w, "X-Good", "sim");
    // The line break would end this header and make the rest a header of its own, so the whole
    // header is dropped, not just its tail.
    Header(w, "X-Bad", "a\r\nSet-Cookie: injetado=1");
    Header(w, "Bad Name", "x");
    // The server decides how the body is framed; a coding named by the handler would contradict
    // the bytes really sent.
    Header(w, "Transfer-Encoding", "gzip");
    Write(w, "ok");
  });
  const auto response = Client().Get("/");
  EXPECT_EQ(response.Header("X-Good"), "sim");
  EXPECT_FALSE(response.Header("X-Bad"));
  EXPECT_FALSE(response.Header("Set-Cookie"));
  EXPECT_FALSE(response.Header("Transfer-Encoding"));
  EXPECT_EQ(response.body, "ok");
}

// The letter depends on the offset. As 1000 % 26 is 12, leaving out one piece of 1000 bytes shifts
// all later text by 12 letters and shows in a comparison.
std::string Pattern(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// Writes size bytes of Pattern in pieces of 1000, optionally declaring length first.
Handler Streamer(std::size_t size, std::optional<std::size_t> declared) {
  // Captures by value, since the handler is called after Streamer has returned.
  return [size, declared](const qv_request&, const qv_response_writer& w) {
    if (declared) Header(w, "Content-Length", std::to_string(*declared));
    const std::string all = Pattern(size);
    for (std::size_t at = 0; at < size; at += 1000) {
      // Stops at the first refused piece, because the client can no longer receive the rest.
      if (Write(w, std::string_view(all).substr(at, 1000)) != 0) return;
    }
  };
}

TEST_F(ServerTest, LongAnswersAreStreamedChunkedOrWithTheirDeclaredLength) {
  ServerOptions options;
  // With pieces of 1000 bytes the answer passes this at the fifth piece, long before its 100000
  // bytes are complete, so it cannot be sent as one buffered body.
  options.stream_threshold = 4096;
  Serve(
      [](const qv_request& request, const qv_response_writer& w) {
        const bool declared = View(request.target) == "/declared";
        Streamer(100'000, declared ? std::optional<std::size_t>(100'000) : std::nullopt)(request, w);
      },
      options);
  auto client = Client();
  const auto chunked = client.Get("/chunked");
  EXPECT_EQ(chunked.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(chunked.body, Pattern(100'000));
  const auto declared = client.Get("/declared");
  EXPECT_EQ(declared.Header("Content-Length"), "100000");
  EXPECT_EQ(declared.body, Pattern(100'000));
  // Both framings tell the client where the body ends, so the second request can use the same
  // connection.
  EXPECT_EQ(client.Connections(), 1);
}

TEST_F(ServerTest, AStreamShorterThanDeclaredEndsTheConnection) {
  ServerOptions options;
  options.stream_threshold = 4096;
  // By the time the shortfall of 10000 bytes is known, the status and length have been sent, so
  // closing the connection is the one way left to report it.
  Serve(Streamer(10'000, 20'000), options);
  EXPECT_ANY_THROW(Client().Get("/"));
}

TEST_F(ServerTest, TheHandlerLearnsWhenTheClientLeavesAStream) {
  ServerOptions options;
  options.stream_threshold = 1024;
  std::promise<int> refused;
  Serve(
      [&refused](const qv_request&, const qv_response_writer& w) {
        const std::string piece(64 * 1024, 'x');
        int result = 0;
        // Ends only when a write is refused; writes may go on succeeding for a while after the
        // client has left, as buffers fill first.
        while ((result = Write(w, piece)) == 0) {
        }
        refused.set_value(result);
      },
      options);
  {
    RawConnection connection(server_->Port());
    connection.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waiting for body text proves that the stream has begun before the client leaves; the same
    // text holds the headers, where "chunked" is found.
    EXPECT_NE(connection.ReadUntil("xxxx").find("chunked"), std::string::npos);
  }  // closed in the middle of the answer
  // Waits for the handler to finish its loop, so the promise it refers to is still alive when it
  // is set.
  EXPECT_NE(refused.get_future().get(), 0);
}

TEST_F(ServerTest, RefusesBadRequestsWithJsonErrors) {
  ServerOptions options;
  options.max_body = 10;
  options.max_header = 1024;
  Serve([](const qv_request&, const qv_response_writer& w) { Reply(w, 200, "{}"); }, options);
  struct Case {
    std::string request;
    std::string status_line;
  };
  // The first two bodies have 11 bytes against a limit of 10, once declared and once found while
  // reading chunks, where "b" is 11 in hexadecimal. The 2000-byte header passes the limit of 1024.
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n12345678901", "HTTP/1.1 413 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n12345678901\r\n0\r\n\r\n", "HTTP/1.1 413 "},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n", "HTTP/1.1 431 "},
      {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 "},
      // Only "chunked" alone frames a body; the bytes after another coding are never served as a request.
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\nGET /second HTTP/1.1\r\n\r\n", "HTTP/1.1 501 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 501 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 "},
  };
  for (const auto& test : cases) {
    // A new connection for each case, because every refusal closes the one it came on.
    RawConnection connection(server_->Port());
    connection.Send(test.request);
    // The brace ends the JSON body, so reading stops there without waiting for the close.
    const auto answer = connection.ReadUntil("}");
    EXPECT_EQ(answer.rfind(test.status_line, 0), 0u) << test.request << "\n" << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_NE(answer.find("{\"error\":\""), std::string::npos) << answer;
  }
  // Exactly 10 bytes, the largest body that is still accepted.
  auto at_limit = HttpRequest("POST", "/", "1234567890");
  EXPECT_EQ(Client().Send(at_limit).status, 200);
}

TEST_F(ServerTest, AnswersExpectContinueBeforeTheBodyIsSent) {
  std::promise<std::string> body;
  Serve([&body](const qv_request& request, const qv_response_writer& w) {
    body.set_value(std::string(View(request.body)));
    Reply(w, 200, "{}");
  });
  RawConnection connection(server_->Port());
  // Sends the headers alone. A server that waited for the five bytes before answering would leave
  // both sides waiting.
  connection.Send("PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  // The exact comparison also shows that no final answer was sent ahead of the body.
  EXPECT_EQ(connection.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  connection.Send("dados");
  EXPECT_EQ(connection.ReadUntil("{}").rfind("HTTP/1.1 200 ", 0), 0u);
  EXPECT_EQ(body.get_future().get(), "dados");
}

TEST_F(ServerTest, RunsHandlerCallsOnSeveralWorkersAtOnce) {
  constexpr int kCalls = 4;
  ServerOptions options;
  options.threads = kCalls;
  // Counts the calls inside the handler; with fewer than four workers it would never reach zero
  // and the test would hang rather than fail.
  std::latch all_inside(kCalls);
  Serve(
      [&all_inside](const qv_request&, const qv_response_writer& w) {
        all_inside.arrive_and_wait();  // returns only when every call runs at the same time
        Reply(w, 200, "{}");
      },
      options);
  std::vector<std::future<int>> answers;
  for (int i = 0; i < kCalls; ++i) {
    // Each thread makes its own client, since requests sharing one connection would be served in
    // turn.
    answers.push_back(std::async(std::launch::async, [this] { return Client().Get("/").status; }));
  }
  for (auto& answer : answers)
    EXPECT_EQ(answer.get(), 200);
}

TEST_F(ServerTest, StopClosesIdleConnectionsAndLetsARequestInProgressFinish) {
  std::latch inside(1);
  std::promise<void> release;
  // Shared, so that more than one handler call could wait for the same release.
  auto released = release.get_future().share();
  Serve([&](const qv_request& request, const qv_response_writer& w) {
    if (View(request.target) == "/slow") {
      inside.count_down();
      released.wait();
    }
    Reply(w, 200, R"({"fim":true})");
  });
  RawConnection idle(server_->Port());
  idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  // Reads the first answer to its end, so the connection is idle and anything read later would be
  // new.
  ASSERT_NE(idle.ReadUntil("}").find("200 OK"), std::string::npos);

  auto pending = std::async(std::launch::async, [this] { return Client().Get("/slow").body; });
  inside.wait();
  // Runs on its own thread because Stop blocks until the slow request ends. The grace period of an
  // hour ensures that the release ends it, not the deadline.
  auto stopped = std::async(std::launch::async, [this] { return server_->Stop(std::chrono::hours{1}); });
  EXPECT_EQ(idle.ReadUntil("never sent"), "");  // closed while the other request still runs
  release.set_value();
  EXPECT_EQ(pending.get(), R"({"fim":true})");
  EXPECT_TRUE(stopped.get());
}

TEST_F(ServerTest, StopReportsAHandlerCallThatOutlivesTheGracePeriod) {
  std::latch inside(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  Serve([&](const qv_request&, const qv_response_writer& w) {
    inside.count_down();
    released.wait();
    EXPECT_NE(Write(w, "tarde"), 0);  // the connection was cut meanwhile
  });
  auto pending = std::async(std::launch::async, [this] { return Client().Get("/"); });
  inside.wait();
  // Both periods of 50 ms run out while the handler is held at the latchless wait for release, so
  // Stop must return false instead of blocking.
  EXPECT_FALSE(server_->Stop(std::chrono::milliseconds{50}, std::chrono::milliseconds{50}));
  EXPECT_ANY_THROW(pending.get());
  release.set_value();  // now the call can return, and the destructor finishes the stop
  server_.reset();      // while what the handler uses still exists
}

}  // namespace
}  // namespace webhost
