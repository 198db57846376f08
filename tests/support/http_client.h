// A small blocking HTTP/1.1 client for tests: one request at a time, optionally over one kept-alive connection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct HttpRequest {
  explicit HttpRequest(std::string method = "GET", std::string target = "/", std::string body = {})
      : method(std::move(method)), target(std::move(target)), body(std::move(body)) {}
  HttpRequest& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }

  std::string method;
  std::string target;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  unsigned version = 11;  // 10 for HTTP/1.0
};

struct HttpResponse {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The first value of a header (name in any case), or nothing.
  std::optional<std::string> Header(const std::string& name) const;
  nlohmann::json Json() const { return nlohmann::json::parse(body); }
};

class HttpClient {
 public:
  HttpClient(std::string host, std::uint16_t port);
  ~HttpClient();

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  // Sends on the open connection, or on a new one when the last answer closed it (or there was none yet).
  // Throws std::runtime_error when the server cannot be reached or closes without an answer; nothing is retried.
  HttpResponse Send(const HttpRequest& request);
  HttpResponse Get(const std::string& target) { return Send(HttpRequest("GET", target)); }

  // How many connections this client has opened so far.
  int Connections() const;
  // Whether the server kept the connection open after the last answer.
  bool Open() const;
  void Close();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// One request on a connection of its own.
HttpResponse Fetch(const std::string& host, std::uint16_t port, const HttpRequest& request);

}  // namespace e2e
