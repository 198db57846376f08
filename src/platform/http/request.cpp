#include "platform/http/request.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/http/url.h"
#include "platform/text/text.h"

namespace http {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
// The read limit: a transfer that moves less than one byte per second for the limit's seconds in a row is ended.
constexpr long kLowSpeedBytes = 1;
constexpr long kMaxRedirects = 10;
constexpr char kProtocols[] = "http,https";
// How long one wait for socket activity may last; an abort wakes it earlier.
constexpr int kPollMilliseconds = 1000;
constexpr char kAbortedMessage[] = "transfer aborted: the request was stopped";

// A call that libcurl refuses (an option this build does not know, no memory) would leave the transfer set up
// otherwise than intended: it ends the request instead, naming what failed.
[[noreturn]] void Fail(std::string_view call, const char* why) {
  throw TransferError("libcurl: " + std::string(call) + " failed: " + why, false);
}

void Check(CURLcode result, std::string_view call) {
  if (result != CURLE_OK) Fail(call, curl_easy_strerror(result));
}

void Check(CURLMcode result, std::string_view call) {
  if (result != CURLM_OK) Fail(call, curl_multi_strerror(result));
}

template <typename T>
void SetOption(CURL* easy, CURLoption option, T value) {
  if (const CURLcode result = curl_easy_setopt(easy, option, value); result != CURLE_OK) {
    const curl_easyoption* known = curl_easy_option_by_id(option);
    Fail(known != nullptr ? "option CURLOPT_" + std::string(known->name) : "option " + std::to_string(option),
         curl_easy_strerror(result));
  }
}

template <typename T>
void GetInfo(CURL* easy, CURLINFO info, std::string_view name, T* value) {
  Check(curl_easy_getinfo(easy, info, value), name);
}

// Where one transfer's answer is collected.
struct Sink {
  Response response;
  std::size_t max_body_bytes = 0;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  sink.response.body_bytes += bytes;
  const std::size_t room = sink.max_body_bytes - std::min(sink.max_body_bytes, sink.response.body.size());
  sink.response.body.append(data, std::min(bytes, room));
  return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::string_view line(data, size * count);
  // A status line opens the headers of a new answer (after a redirect or an interim 1xx): only the last counts.
  if (line.starts_with("HTTP/")) {
    sink.response.headers.clear();
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    sink.response.headers.emplace_back(text::Trim(line.substr(0, colon)), text::Trim(line.substr(colon + 1)));
  }
  return line.size();
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void Append(Slist& list, const std::string& line) {
  curl_slist* extended = curl_slist_append(list.get(), line.c_str());
  if (extended == nullptr) throw std::bad_alloc();
  list.release();
  list.reset(extended);
}

bool BreaksHeaderBlock(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

// Runs one transfer on the multi handle until it ends, waking for socket activity or an abort. Returns the
// transfer's own result, nullopt when it was aborted; throws TransferError when the multi handle failed.
std::optional<CURLcode> Perform(CURLM* multi, CURL* easy, const std::atomic<bool>& aborted) {
  Check(curl_multi_add_handle(multi, easy), "curl_multi_add_handle");
  std::optional<CURLcode> result;
  CURLMcode multi_result = CURLM_OK;
  while (!result && !aborted.load()) {
    int running = 0;
    multi_result = curl_multi_perform(multi, &running);
    if (multi_result != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    if (result) break;
    multi_result = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
    if (multi_result != CURLM_OK) break;
  }
  // Removing an unfinished transfer ends it and closes its connection.
  Check(curl_multi_remove_handle(multi, easy), "curl_multi_remove_handle");
  if (multi_result != CURLM_OK && !result) throw TransferError(curl_multi_strerror(multi_result), false);
  return result;
}

// What the checks of a transfer's connections see: the allow-list of the transfer, and the refusal.
struct HostCheck {
  CURL* easy = nullptr;
  const HostAllowList* allowed = nullptr;  // null: any host
  std::optional<Origin> exempt;
  std::optional<HostRefused> refused;
};

// Whether the URL now being fetched (the first or a redirect's) may use `address`; a refusal is kept for Finish.
// Nothing may escape into libcurl: a failure here (no memory) refuses too.
bool Allowed(HostCheck& check, const char* address) noexcept {
  if (check.allowed == nullptr) return true;
  try {
    const char* url = nullptr;
    if (curl_easy_getinfo(check.easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) url = "";
    if (check.exempt && UrlOrigin(url) == check.exempt) return true;
    const std::string host = UrlHost(url);
    if (check.allowed->Allows(host, address)) return true;
    // The first refusal names the transfer's failure; a name's other addresses may be refused after it.
    if (!check.refused) check.refused.emplace(host, address);
  } catch (const std::exception&) {
  }
  return false;
}

// Before each connection attempt, with the address the name resolved to: a refused address is never connected to.
curl_socket_t OnOpenSocket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) noexcept {
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = nullptr;
  if (address->family == AF_INET) bytes = &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
  if (address->family == AF_INET6) bytes = &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr;
  if (bytes == nullptr || inet_ntop(address->family, bytes, text, sizeof text) == nullptr) text[0] = '\0';
  if (!Allowed(*static_cast<HostCheck*>(user), text)) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Once a connection stands, before the request goes out: catches a connection kept from an earlier transfer, which
// opened no socket for this one.
int OnConnected(void* user, char* primary_ip, char* /*local_ip*/, int /*primary_port*/, int /*local_port*/) noexcept {
  return Allowed(*static_cast<HostCheck*>(user), primary_ip != nullptr ? primary_ip : "") ? CURL_PREREQFUNC_OK
                                                                                          : CURL_PREREQFUNC_ABORT;
}

}  // namespace

struct Request::Handles {
  CURL* easy = nullptr;
  // Send's own multi handle, made at its first use: a request that only ever runs on a Client needs none, and
  // each one holds a wake-up socket pair.
  std::atomic<CURLM*> multi = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  // The header lines and the answer of the transfer in progress; the easy handle points at them.
  Slist headers;
  Sink sink;
  std::optional<HostAllowList> allowed;
  HostCheck check;

  ~Handles() {
    if (CURLM* own = multi.load(); own != nullptr) curl_multi_cleanup(own);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

Request::Request() : handles_(std::make_unique<Handles>()) {
  InitLibrary();
  handles_->easy = curl_easy_init();
  if (handles_->easy == nullptr) throw std::runtime_error("libcurl handle not created");
  CURL* easy = handles_->easy;
  SetOption(easy, CURLOPT_ERRORBUFFER, handles_->error);
  SetOption(easy, CURLOPT_NOSIGNAL, 1L);
  SetOption(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
  SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  SetOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
  SetOption(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  SetOption(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  SetOption(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  SetOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  SetOption(easy, CURLOPT_WRITEFUNCTION, OnBody);
  SetOption(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  handles_->check.easy = easy;
  SetOption(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  SetOption(easy, CURLOPT_OPENSOCKETDATA, &handles_->check);
  SetOption(easy, CURLOPT_PREREQFUNCTION, OnConnected);
  SetOption(easy, CURLOPT_PREREQDATA, &handles_->check);
  SetOption(easy, CURLOPT_WRITEDATA, &handles_->sink);
  SetOption(easy, CURLOPT_HEADERDATA, &handles_->sink);
}

Request::~Request() = default;

Request& Request::BaseUrl(std::string url) {
  base_url_ = std::move(url);
  return *this;
}

Request& Request::Resource(std::string resource) {
  resource_ = std::move(resource);
  return *this;
}

Request& Request::AddHeader(std::string name, std::string value) {
  if (name.empty() || name.find(':') != std::string::npos || BreaksHeaderBlock(name) || BreaksHeaderBlock(value)) {
    throw std::invalid_argument("invalid HTTP header");
  }
  headers_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Request& Request::AddParam(std::string name, std::string value) {
  params_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Request& Request::AddBody(std::string body, std::string content_type) {
  if (BreaksHeaderBlock(content_type)) throw std::invalid_argument("invalid content type");
  body_ = std::move(body);
  content_type_ = std::move(content_type);
  has_body_ = true;
  return *this;
}

Request& Request::ClearHeaders() {
  headers_.clear();
  return *this;
}

Request& Request::ClearParams() {
  params_.clear();
  return *this;
}

Request& Request::ClearBody() {
  body_.clear();
  content_type_.clear();
  has_body_ = false;
  return *this;
}

Request& Request::MaxBodyBytes(std::size_t bytes) {
  max_body_bytes_ = bytes;
  return *this;
}

Request& Request::AllowHosts(std::optional<HostAllowList> allowed, std::optional<Origin> exempt) {
  handles_->allowed = std::move(allowed);
  handles_->check.allowed = handles_->allowed ? &*handles_->allowed : nullptr;
  handles_->check.exempt = std::move(exempt);
  return *this;
}

Request& Request::ReadTimeout(std::chrono::seconds limit) {
  read_timeout_ = limit;
  return *this;
}

Request& Request::Deadline(std::chrono::seconds limit) {
  deadline_ = limit;
  return *this;
}

std::string Request::FullRequestUrl() const {
  return BuildUrl(base_url_, resource_, params_);
}

void Request::Abort() {
  aborted_.store(true);
  // Send makes its multi handle before it looks at the flag: either it sees the flag, or the handle is here to wake.
  // A failed wake-up needs nothing undone: the transfer sees the flag at its next poll, within kPollMilliseconds.
  if (CURLM* multi = handles_->multi.load(); multi != nullptr) static_cast<void>(curl_multi_wakeup(multi));
}

void Request::InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl failed to initialise");
  });
}

TransferError Request::AbortedError() {
  return TransferError(kAbortedMessage, true);
}

Response Request::Send(Method method) {
  if (handles_->multi.load() == nullptr) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) throw std::runtime_error("libcurl handle not created");
    handles_->multi.store(multi);
  }
  CURL* easy = static_cast<CURL*>(Prepare(method));
  const std::optional<CURLcode> result = Perform(handles_->multi.load(), easy, aborted_);
  if (!result) throw AbortedError();
  return Finish(*result);
}

void* Request::Prepare(Method method) {
  if (aborted_.load()) throw AbortedError();
  CURL* easy = handles_->easy;
  const std::string url = FullRequestUrl();
  SetOption(easy, CURLOPT_URL, url.c_str());

  // Options stick to a handle from one transfer to the next: every send states its method afresh.
  SetOption(easy, CURLOPT_HTTPGET, 1L);
  SetOption(easy, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  const bool sends_body = has_body_ || method == Method::kPost || method == Method::kPut || method == Method::kPatch;
  if (sends_body) {
    SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    SetOption(easy, CURLOPT_POSTFIELDS, body_.data());
  }
  const std::string method_name(MethodName(method));
  if (method != Method::kPost && (sends_body || method != Method::kGet)) {
    SetOption(easy, CURLOPT_CUSTOMREQUEST, method_name.c_str());
  }

  Slist header_list;
  for (const auto& [name, value] : headers_) {
    Append(header_list, name + ": " + value);
  }
  // Without a body of ours, no form content type that libcurl would add to an empty POST, PUT or PATCH.
  Append(header_list, has_body_ ? "Content-Type: " + content_type_ : "Content-Type:");
  // Bodies go at once instead of waiting for a "100 Continue" that some servers never send.
  Append(header_list, "Expect:");
  SetOption(easy, CURLOPT_HTTPHEADER, header_list.get());
  handles_->headers = std::move(header_list);

  SetOption(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(read_timeout_.count()));
  SetOption(easy, CURLOPT_TIMEOUT, static_cast<long>(deadline_.count()));

  handles_->sink = Sink{Response{}, max_body_bytes_};
  handles_->error[0] = '\0';
  handles_->check.refused.reset();
  return easy;
}

Response Request::Finish(int code) {
  const auto result = static_cast<CURLcode>(code);
  CURL* easy = handles_->easy;
  // Another address of the same name may have been allowed and answered after one was refused.
  if (handles_->check.refused && result != CURLE_OK) throw *handles_->check.refused;
  if (result != CURLE_OK) {
    throw TransferError(handles_->error[0] != '\0' ? handles_->error : curl_easy_strerror(result), false);
  }
  Response& response = handles_->sink.response;
  GetInfo(easy, CURLINFO_RESPONSE_CODE, "CURLINFO_RESPONSE_CODE", &response.status_code);
  const char* effective_url = nullptr;
  GetInfo(easy, CURLINFO_EFFECTIVE_URL, "CURLINFO_EFFECTIVE_URL", &effective_url);
  if (effective_url != nullptr) response.effective_url = effective_url;
  return std::move(response);
}

}  // namespace http
