// An outgoing HTTP request object: a fluent builder (base URL, resource, headers, query parameters, body) that
// sends with any of the five verbs and can be pointed elsewhere and sent again. Each object owns one libcurl
// handle. It keeps no cookies: a cookie goes out only as a "Cookie" header given to it, and only to the origin
// (scheme, host and port) of the URL it was sent to, as libcurl leaves such a header out of a redirect to another
// origin; the cookies that answers set are not kept, as libcurl's own store would send them back to their host on
// any port. Nothing it sends or receives is logged.
//
// Every transfer: http and https only (also after redirects), TLS peers verified, 30 s to connect, ended when no
// byte arrives for the read limit (30 s unless set), no retries; an overall deadline and a list of allowed hosts
// when set. Send runs the transfer on the calling thread; an http::Client runs many at once on its own thread.
// One thread uses an object at a time; Abort may come from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/host_allow_list.h"
#include "platform/http/method.h"
#include "platform/http/response.h"
#include "platform/http/url.h"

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

// A transfer ended before its request went out because the allow-list does not allow the host (of the first URL or
// of a redirect): before connecting to the address it resolved to, or, for a connection kept from an earlier
// transfer, before using it.
class HostRefused : public TransferError {
 public:
  HostRefused(std::string host, std::string address)
      : TransferError("host not allowed: " + host + " (" + address + ")", false),
        host_(std::move(host)),
        address_(std::move(address)) {}
  // As written in the URL.
  const std::string& Host() const { return host_; }
  // The address connected to.
  const std::string& Address() const { return address_; }

 private:
  std::string host_;
  std::string address_;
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
  // Sends only to hosts the list allows, and to the origin `exempt` (scheme, host by its text as written, port)
  // whatever the list says; every hop of a redirect is checked against the address it is about to connect to, so a
  // name cannot resolve one way for the check and another for the connection. A refused hop ends the transfer with
  // HostRefused before any byte of the request is sent. Each call replaces both. nullopt (the default): any host.
  Request& AllowHosts(std::optional<HostAllowList> allowed, std::optional<Origin> exempt = std::nullopt);
  // A transfer that moves no byte for this long is ended. 30 s by default.
  Request& ReadTimeout(std::chrono::seconds limit);
  // The most a whole transfer may last, connection and redirects included; zero (the default) for no limit.
  Request& Deadline(std::chrono::seconds limit);

  // The URL the next send goes to, query parameters included.
  std::string FullRequestUrl() const;

  Response Get() { return Send(Method::kGet); }
  Response Post() { return Send(Method::kPost); }
  Response Put() { return Send(Method::kPut); }
  Response Delete() { return Send(Method::kDelete); }
  Response Patch() { return Send(Method::kPatch); }
  // Throws TransferError when no answer arrives.
  Response Send(Method method);

  // Ends a transfer of Send in flight at once, and refuses every later send (on a Client too), with
  // TransferError::Aborted(). Safe from any thread while the object is alive. A transfer running on a Client is
  // ended by the client (Client::Stop).
  void Abort();

 private:
  friend class Client;
  struct Handles;

  // Sets the handle up for one transfer of `method` and returns it; throws TransferError when aborted.
  void* Prepare(Method method);
  // The answer of the transfer that ended with `result` (a CURLcode); throws what Send throws.
  Response Finish(int result);
  static TransferError AbortedError();
  // libcurl's process-wide initialisation, once, before any handle.
  static void InitLibrary();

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
  std::chrono::seconds read_timeout_{30};
  std::chrono::seconds deadline_{0};
};

}  // namespace http
