// An outgoing HTTP request object: a fluent builder (base URL, resource, headers, query parameters, body) that
// sends with any of the five verbs and can be pointed elsewhere and sent again. Each object owns one libcurl
// handle with an in-memory cookie engine, so the cookies of its answers go back with its later requests, and only
// to the host that set them (on any port). Nothing it sends or receives is logged.
//
// Every transfer: http and https only (also after redirects), TLS peers verified, 30 s to connect, ended when no
// byte arrives for 30 s, no retries. One thread uses an object at a time; Abort may come from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/method.h"
#include "platform/http/response.h"

namespace http {

// A transfer that produced no answer: connection refused, time-out, a refused scheme or redirect, an abort, or a
// libcurl call refused while setting it up (the message names the call or option).
class TransferError : public std::runtime_error {
 public:
  TransferError(const std::string& message, bool aborted) : std::runtime_error(message), aborted_(aborted) {}
  bool Aborted() const { return aborted_; }

 private:
  bool aborted_;
};

class Request {
 public:
  Request();
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  Request& BaseUrl(std::string url);
  // Appended to the base URL after one "/"; empty for none.
  Request& Resource(std::string resource);
  // Throws std::invalid_argument for a name or value that would break the header block (CR, LF, NUL, ":" in
  // the name).
  Request& AddHeader(std::string name, std::string value);
  Request& AddParam(std::string name, std::string value);
  // Sent with any verb, GET and DELETE included, with the header Content-Type.
  Request& AddBody(std::string body, std::string content_type = "application/json");
  Request& ClearHeaders();
  Request& ClearParams();
  Request& ClearBody();
  // The most body bytes an answer keeps; the rest is read and counted, not kept. Unlimited by default.
  Request& MaxBodyBytes(std::size_t bytes);

  // The URL the next send goes to, query parameters included.
  std::string FullRequestUrl() const;

  Response Get() { return Send(Method::kGet); }
  Response Post() { return Send(Method::kPost); }
  Response Put() { return Send(Method::kPut); }
  Response Delete() { return Send(Method::kDelete); }
  Response Patch() { return Send(Method::kPatch); }
  // Throws TransferError when no answer arrives.
  Response Send(Method method);

  // Ends a transfer in flight at once, and refuses every later send, with TransferError::Aborted(). Safe from any
  // thread while the object is alive.
  void Abort();

 private:
  struct Handles;

  std::unique_ptr<Handles> handles_;
  std::atomic<bool> aborted_{false};
  std::string base_url_;
  std::string resource_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::vector<std::pair<std::string, std::string>> params_;
  std::string body_;
  std::string content_type_;
  bool has_body_ = false;
  std::size_t max_body_bytes_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace http
