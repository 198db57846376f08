/*
 * Sends real requests through Request to test servers on loopback addresses and checks what
 * arrived there and what came back. Many tests ask for /echo, whose JSON answer describes the
 * request, so a check on that JSON is a check on what was sent. A transfer that yields no answer
 * has to surface as an exception, and the tests tell aborted, failed and refused ones apart.
 * Several reuse one Request on purpose, since its settings stay until they are cleared or
 * replaced.
 */
#include "platform/http/request.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_server.h"

namespace http {
namespace {

using http_test::TestServer;

nlohmann::json Echo(const Response& response) {
  EXPECT_EQ(response.status_code, 200);
  return nlohmann::json::parse(response.body);
}

class RequestTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the server's request count begins at zero
  // and a held /hang is released when the fixture goes.
  TestServer server_{"127.0.0.1"};
};

struct VerbCase {
  Method method;
  bool with_body;
};

class Verbs : public RequestTest, public testing::WithParamInterface<VerbCase> {};

TEST_P(Verbs, SendTheMethodAndTheBodyWithItsContentType) {
  Request request;
  request.BaseUrl(server_.Url("/echo"));
  // GET and DELETE carry the body as well when they are given one. The content type is not stated
  // here; application/json below is what AddBody uses by default.
  if (GetParam().with_body) request.AddBody(R"({"sql":"select 1"})");
  const auto echo = Echo(request.Send(GetParam().method));
  EXPECT_EQ(echo["method"], MethodName(GetParam().method));
  if (GetParam().with_body) {
    EXPECT_EQ(echo["content_type"], "application/json");
    EXPECT_EQ(echo["body"], R"({"sql":"select 1"})");
    return;
  }
  // The server writes null for a header it did not receive, so comparing with nullptr means the
  // header was absent, not empty.
  EXPECT_EQ(echo["content_type"], nullptr);
  EXPECT_EQ(echo["body"], "");
  // Without a body, POST, PUT and PATCH still state a length of zero, while GET and DELETE send no
  // Content-Length at all. The zero is compared as a string because the server echoes the header's
  // text.
  const bool carries_length = GetParam().method != Method::kGet && GetParam().method != Method::kDelete;
  EXPECT_EQ(echo["content_length"], carries_length ? nlohmann::json("0") : nlohmann::json(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Table, Verbs,
                         testing::Values(VerbCase{Method::kGet, true}, VerbCase{Method::kPost, true},
                                         VerbCase{Method::kPut, true}, VerbCase{Method::kDelete, true},
                                         VerbCase{Method::kPatch, true}, VerbCase{Method::kGet, false},
                                         VerbCase{Method::kPost, false}, VerbCase{Method::kPut, false},
                                         VerbCase{Method::kDelete, false}, VerbCase{Method::kPatch, false}),
                         [](const auto& info) {
                           return std::string(MethodName(info.param.method)) + (info.param.with_body ? "Body" : "Bare");
                         });

TEST_F(RequestTest, EachSendStatesItsMethodAfresh) {
  // Every pair on one object: what the first send set must not leak into the second.
  const std::pair<Method, Method> pairs[] = {{Method::kDelete, Method::kGet}, {Method::kPatch, Method::kGet},
                                             {Method::kPut, Method::kPost},   {Method::kPost, Method::kDelete},
                                             {Method::kGet, Method::kPatch},  {Method::kDelete, Method::kPost}};
  for (const auto& [first, second] : pairs) {
    Request request;
    request.BaseUrl(server_.Url("/echo")).AddBody("first");
    EXPECT_EQ(Echo(request.Send(first))["method"], MethodName(first));
    // Clearing the body must take its Content-Type with it, or the second send would announce a
    // type for a body it does not have.
    request.ClearBody();
    const auto echo = Echo(request.Send(second));
    EXPECT_EQ(echo["method"], MethodName(second)) << MethodName(first);
    EXPECT_EQ(echo["body"], "") << MethodName(first);
    EXPECT_EQ(echo["content_type"], nullptr) << MethodName(first);
  }
}

TEST_F(RequestTest, BuildsTheFullUrlFromBaseResourceAndParameters) {
  Request request;
  request.BaseUrl(server_.Url("/")).Resource("echo").AddParam("unsecure", "S").AddParam("q", "a b");
  // The base ends in a slash and the resource has none, so they join as /echo; the space in "a b"
  // is escaped as %20. The same text is expected from the server and as the effective URL.
  EXPECT_EQ(request.FullRequestUrl(), server_.Url("/echo?unsecure=S&q=a%20b"));
  const Response response = request.Get();
  EXPECT_EQ(Echo(response)["target"], "/echo?unsecure=S&q=a%20b");
  EXPECT_EQ(response.effective_url, server_.Url("/echo?unsecure=S&q=a%20b"));

  // Pointed elsewhere, as a callback reuses the object: nothing of the previous set-up remains.
  request.Resource("").ClearParams().ClearHeaders().BaseUrl(server_.Url("/echo?id=7"));
  EXPECT_EQ(Echo(request.Get())["target"], "/echo?id=7");
}

TEST_F(RequestTest, SendsHeadersUntilCleared) {
  Request request;
  request.BaseUrl(server_.Url("/echo")).AddHeader("X-Test", "one");
  EXPECT_EQ(Echo(request.Get())["x_test"], "one");
  request.ClearHeaders();
  EXPECT_EQ(Echo(request.Get())["x_test"], nullptr);
}

TEST_F(RequestTest, RefusesHeadersThatWouldBreakTheHeaderBlock) {
  Request request;
  // A line break in a value would end the header and begin another one. A colon in the name would
  // shift where the value starts, and the content type is checked too because it is sent as a
  // header.
  EXPECT_THROW(request.AddHeader("X-Test", "a\r\nInjected: 1"), std::invalid_argument);
  EXPECT_THROW(request.AddHeader("X-Test: a", "b"), std::invalid_argument);
  EXPECT_THROW(request.AddHeader("", "b"), std::invalid_argument);
  EXPECT_THROW(request.AddBody("{}", "application/json\nX: 1"), std::invalid_argument);
}

TEST_F(RequestTest, ErrorStatusesAreAnswers) {
  for (const int status : {204, 401, 422, 500, 503}) {
    Request request;
    const Response response = request.BaseUrl(server_.Url("/status/" + std::to_string(status))).Get();
    EXPECT_EQ(response.status_code, status);
    if (status == 204) continue;
    EXPECT_EQ(response.body, "status " + std::to_string(status));
    EXPECT_EQ(response.Header("CONTENT-TYPE"), "text/plain");
  }
}

TEST_F(RequestTest, KeepsTheBodyUpToTheCapAndCountsEveryByte) {
  struct Case {
    std::size_t cap;
    std::size_t kept;
  };
  // A cap of 0 keeps nothing rather than lifting the limit. With 1000, the body holds 1000 bytes,
  // body_bytes still says 100000 and the answer counts as truncated; a cap of exactly 100000 cuts
  // nothing off.
  for (const Case c : {Case{0, 0}, Case{1000, 1000}, Case{100000, 100000}, Case{200000, 100000}}) {
    Request request;
    const Response response = request.BaseUrl(server_.Url("/bytes/100000")).MaxBodyBytes(c.cap).Get();
    EXPECT_EQ(response.status_code, 200);
    EXPECT_EQ(response.body, std::string(c.kept, 'x')) << c.cap;
    EXPECT_EQ(response.body_bytes, 100000u);
    EXPECT_EQ(response.Truncated(), c.kept < 100000) << c.cap;
  }
}

TEST_F(RequestTest, FollowsRedirectsOverHttp) {
  Request request;
  const Response response =
      request.BaseUrl(server_.Url("/redirect")).AddHeader("X-Location", server_.Url("/echo?from=redirect")).Get();
  // The server answers /redirect with a 302 to the address in X-Location, so reaching /echo shows
  // that the redirect was followed, and effective_url names the last hop, not the first.
  EXPECT_EQ(Echo(response)["target"], "/echo?from=redirect");
  EXPECT_EQ(response.effective_url, server_.Url("/echo?from=redirect"));
}

class RefusedUrl : public RequestTest, public testing::WithParamInterface<std::string> {};

TEST_P(RefusedUrl, IsATransferError) {
  Request request;
  try {
    request.BaseUrl(GetParam()).Get();
    FAIL() << "sent";
  } catch (const TransferError& e) {
    EXPECT_FALSE(e.Aborted());
    EXPECT_NE(std::string(e.what()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, RefusedUrl,
                         testing::Values("ftp://127.0.0.1/x", "file:///etc/hostname", "dict://127.0.0.1/x",
                                         "gopher://127.0.0.1/x", "not a url"));

TEST_F(RequestTest, RefusesARedirectToAnotherScheme) {
  for (const char* location : {"ftp://127.0.0.1/x", "file:///etc/hostname", "dict://127.0.0.1/x"}) {
    Request request;
    // The first hop is plain HTTP and allowed, so the exception has to come from the scheme of the
    // second.
    request.BaseUrl(server_.Url("/redirect")).AddHeader("X-Location", location);
    EXPECT_THROW(request.Get(), TransferError) << location;
  }
}

TEST_F(RequestTest, ReportsARefusedConnection) {
  // A bound socket that does not listen keeps its port: connections to it are refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port zero, left by the zeroed struct, lets bind choose a free port; getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  Request request;
  try {
    request.BaseUrl("http://127.0.0.1:" + port + "/").Get();
    ADD_FAILURE() << "connected";
  } catch (const TransferError& e) {
    EXPECT_FALSE(e.Aborted());
    EXPECT_NE(std::string(e.what()).find("127.0.0.1 port " + port), std::string::npos) << e.what();
  }
  close(fd);
}

TEST_F(RequestTest, AbortFromAnotherThreadEndsAHangingTransfer) {
  Request request;
  request.BaseUrl(server_.Url("/hang"));
  // The outcome goes back as text through the future, so the checks run on the test's own thread.
  // The request is declared before the future, whose destructor waits for the task, so it outlives
  // the transfer.
  auto sent = std::async(std::launch::async, [&request] {
    try {
      request.Get();
      return std::string("answered");
    } catch (const TransferError& e) {
      return std::string(e.Aborted() ? "aborted: " : "failed: ") + e.what();
    }
  });
  // Without this wait the abort could come before the transfer has begun, which is a different
  // case, tested on its own below.
  server_.WaitForHang();
  request.Abort();
  // Only the abort can end it: the server holds the answer until the fixture goes, and the read limit is 30 s.
  EXPECT_EQ(sent.get(), "aborted: transfer aborted: the request was stopped");
  // An aborted object stays stopped.
  request.BaseUrl(server_.Url("/echo"));
  try {
    request.Get();
    FAIL() << "sent after the abort";
  } catch (const TransferError& e) {
    EXPECT_TRUE(e.Aborted());
  }
}

// Sets the limits so that one of them must end the hang: a read timeout of 1 s with the deadline
// at zero, or a deadline of 1 s with the read timeout at 30 s. Zero for the deadline thus must not
// mean an instant timeout.
struct LimitCase {
  const char* name;
  std::chrono::seconds read_timeout;
  std::chrono::seconds deadline;
  const char* error_start;
};

class Limits : public RequestTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(Limits, EndATransferThatHangs) {
  Request request;
  request.BaseUrl(server_.Url("/hang")).ReadTimeout(GetParam().read_timeout).Deadline(GetParam().deadline);
  try {
    request.Get();
    ADD_FAILURE() << "answered";
  } catch (const TransferError& error) {
    EXPECT_FALSE(error.Aborted());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // the rest of the message may vary.
    EXPECT_EQ(std::string(error.what()).rfind(GetParam().error_start, 0), 0u) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Limits,
    testing::Values(LimitCase{"ReadLimit", std::chrono::seconds(1), std::chrono::seconds(0), "Operation too slow."},
                    LimitCase{"Deadline", std::chrono::seconds(30), std::chrono::seconds(1), "Operation timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequestTest, AllowListChecksEveryRedirectHopBeforeItsRequest) {
  TestServer other("127.0.0.2");
  Request request;
  request.AllowHosts(HostAllowList::Parse("127.0.0.1"));
  request.BaseUrl(server_.Url("/redirect")).AddHeader("X-Location", other.Url("/echo"));
  try {
    request.Get();
    ADD_FAILURE() << "answered";
  } catch (const HostRefused& refused) {
    EXPECT_EQ(refused.Host(), "127.0.0.2");
    EXPECT_EQ(refused.Address(), "127.0.0.2");
  }
  // The first server answered its redirect and the second saw nothing, so the check falls between
  // the two hops, not after the second answer.
  EXPECT_EQ(server_.Requests(), 1u);
  EXPECT_EQ(other.Requests(), 0u);

  // The same object goes on: an allowed host answers, and without a list any host does.
  request.ClearHeaders().BaseUrl(server_.Url("/echo"));
  EXPECT_EQ(Echo(request.Get())["target"], "/echo");
  request.AllowHosts(std::nullopt).BaseUrl(other.Url("/echo"));
  EXPECT_EQ(Echo(request.Get())["target"], "/echo");
}

TEST_F(RequestTest, ANameResolvingIntoNoAllowedRangeIsNeverConnectedTo) {
  // A listening socket counts the connections that reach it: the kernel completes them before any accept.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);

  Request request;
  // "localhost" is a name that the list does not hold; it resolves to loopback, which lies outside the range.
  request.AllowHosts(HostAllowList::Parse("10.0.0.0/8, *.example"));
  request.BaseUrl("http://localhost:" + std::to_string(ntohs(address.sin_port)) + "/");
  try {
    request.Get();
    ADD_FAILURE() << "answered";
  } catch (const HostRefused& refused) {
    EXPECT_EQ(refused.Host(), "localhost");
    // Which address is tried first depends on the resolver, so both loopback forms are accepted.
    EXPECT_TRUE(refused.Address() == "127.0.0.1" || refused.Address() == "::1") << refused.Address();
  }
  // The socket does not block, so with an empty queue accept returns -1 and EAGAIN at once instead
  // of waiting for a connection.
  EXPECT_EQ(accept(fd, nullptr, nullptr), -1) << "a connection was made";
  EXPECT_EQ(errno, EAGAIN);
  close(fd);
}

TEST_F(RequestTest, AbortBeforeSendingSendsNothing) {
  Request request;
  request.Abort();
  EXPECT_THROW(request.BaseUrl(server_.Url("/echo")).Get(), TransferError);
}

TEST_F(RequestTest, AnExemptOriginIsAllowedByItsSchemeHostAndPortOnly) {
  TestServer other_port("127.0.0.1");
  const std::string port = std::to_string(server_.Port());
  Request request;
  // The list allows no loopback address: only the exemption lets a transfer through.
  request.AllowHosts(HostAllowList::Parse("10.0.0.0/8"), UrlOrigin(server_.Url("/")));
  EXPECT_EQ(Echo(request.BaseUrl(server_.Url("/echo")).Get())["target"], "/echo");
  EXPECT_EQ(Echo(request.BaseUrl("HTTP://127.0.0.1:" + port + "/echo").Get())["target"], "/echo");

  const auto refused = [&](const std::string& url, const std::string& host) {
    try {
      request.BaseUrl(url).Get();
      ADD_FAILURE() << url << " answered";
    } catch (const HostRefused& error) {
      EXPECT_EQ(error.Host(), host) << url;
    }
  };
  // Each of these differs from the exempt origin in one part: the port, then the scheme, then the
  // host. The host differs by its text alone, since localhost leads to loopback as well.
  refused(other_port.Url("/echo"), "127.0.0.1");
  refused("https://127.0.0.1:" + port + "/echo", "127.0.0.1");
  refused("http://localhost:" + port + "/echo", "localhost");
  // A redirect that leaves the exempt origin is checked against the list.
  request.AddHeader("X-Location", other_port.Url("/echo"));
  refused(server_.Url("/redirect"), "127.0.0.1");
  EXPECT_EQ(other_port.Requests(), 0u);
  // Three by now: two echoes and the redirect, as the refused ones never reached it. The count
  // must stand still after the next refusal.
  const std::size_t answered = server_.Requests();

  // Each call states both: without the exemption, the list alone refuses the same origin.
  request.ClearHeaders().AllowHosts(HostAllowList::Parse("10.0.0.0/8"));
  refused(server_.Url("/echo"), "127.0.0.1");
  EXPECT_EQ(server_.Requests(), answered);
}

class Cookies : public testing::Test {
 protected:
  // Host A on two ports, and host B.
  TestServer a_{"127.0.0.1"};
  // Cookies are by standard shared between the ports of a host, so this server shows that the
  // origin, port included, is what counts here.
  TestServer a_other_port_{"127.0.0.1"};
  TestServer b_{"127.0.0.2"};

  static nlohmann::json CookieAt(Request& request, const std::string& url) {
    return Echo(request.BaseUrl(url).Get())["cookie"];
  }
};

TEST_F(Cookies, ThoseAnAnswerSetsAreNotSentBack) {
  Request request;
  request.BaseUrl(a_.Url("/cookie")).AddHeader("X-Set-Cookie", "_token=abc; Path=/");
  const Response answer = request.Get();
  ASSERT_EQ(answer.status_code, 204);
  EXPECT_EQ(answer.CookieSet("_token"), "_token=abc");
  // Takes away X-Set-Cookie, which told the server what to set. No Cookie header was ever added,
  // so one seen from here on could only come from a stored cookie.
  request.ClearHeaders();

  EXPECT_EQ(CookieAt(request, a_.Url("/echo")), nullptr);
  EXPECT_EQ(CookieAt(request, a_other_port_.Url("/echo")), nullptr);
  EXPECT_EQ(CookieAt(request, b_.Url("/echo")), nullptr);
}

TEST_F(Cookies, AGivenCookieHeaderFollowsRedirectsWithinItsOriginOnly) {
  const std::string a_port = std::to_string(a_.Port());
  // Null means that the header was dropped on the way. The last target redirects once more through
  // its own ?to=, which the server prefers to X-Location; going by X-Location, the second server
  // would point at itself again.
  const std::pair<std::string, nlohmann::json> cases[] = {
      {a_.Url("/echo"), "_token=abc"},
      {a_other_port_.Url("/echo"), nullptr},
      {b_.Url("/echo"), nullptr},
      {"http://localhost:" + a_port + "/echo", nullptr},
      // Back to the first origin through another one.
      {a_other_port_.Url("/redirect?to=" + a_.Url("/echo")), "_token=abc"},
  };
  for (const auto& [to, cookie] : cases) {
    Request request;
    request.BaseUrl(a_.Url("/redirect")).AddHeader("X-Location", to).AddHeader("Cookie", "_token=abc");
    EXPECT_EQ(Echo(request.Get())["cookie"], cookie) << to;
  }
  // Sent straight to another origin, the header goes as given: choosing where it goes is the caller's part.
  Request request;
  request.AddHeader("Cookie", "_token=abc");
  EXPECT_EQ(CookieAt(request, a_other_port_.Url("/echo")), "_token=abc");
}

TEST(CookieSet, ReadsTheLastSetCookieOfItsNameWithoutAttributes) {
  // Header names match in any case, cookie names only exactly: _token2, x_token and _TOKEN are all
  // passed over. Blanks around the name and the value go, an empty value stays as "_token=", and a
  // first part without "=" is no cookie. Of _token=old and _token=new, the later one counts.
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> cookie;
  } cases[] = {
      {{{"Set-Cookie", "_token=abc; Path=/; Secure; HttpOnly"}}, "_token=abc"},
      {{{"set-cookie", "_token= %7B%22a%22%7D ;Path=/"}}, "_token=%7B%22a%22%7D"},
      {{{"Set-Cookie", " _token =abc"}}, "_token=abc"},
      {{{"Set-Cookie", "_token="}}, "_token="},
      {{{"Set-Cookie", "_token=old"}, {"Set-Cookie", "other=x"}, {"Set-Cookie", "_token=new"}}, "_token=new"},
      {{{"Set-Cookie", "_token2=x"}, {"Set-Cookie", "x_token=y"}, {"Set-Cookie", "_TOKEN=z"}}, std::nullopt},
      {{{"Set-Cookie", "_token"}, {"Set-Cookie", "Path=/; _token=x"}}, std::nullopt},
      {{{"X-Set-Cookie", "_token=abc"}, {"Cookie", "_token=abc"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    Response response;
    response.headers = c.headers;
    EXPECT_EQ(response.CookieSet("_token"), c.cookie) << (c.headers.empty() ? "" : c.headers.back().second);
  }
}

}  // namespace
}  // namespace http
