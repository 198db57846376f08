#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// One answer. Any HTTP status, 4xx and 5xx included, is an answer; a transfer that fails raises TransferError.
struct Response {
  long status_code = 0;
  // The headers of the final answer (after redirects), in the order received, names as the server wrote them.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, up to the request's cap.
  std::string body;
  // How many body bytes arrived in all; more than body.size() when the cap cut the body.
  std::uint64_t body_bytes = 0;
  // The URL of the final answer, after redirects.
  std::string effective_url;

  bool Truncated() const { return body_bytes > body.size(); }
  // The value of the first header of that name, compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
  // "name=value" of the cookie `name` (compared exactly) that the answer sets, as a "Cookie" header carries it
  // back: the last "Set-Cookie" of that name, its attributes left out and blanks around name and value trimmed.
  // nullopt when the answer sets no such cookie.
  std::optional<std::string> CookieSet(std::string_view name) const;
};

}  // namespace http
