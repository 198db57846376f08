// How a request object turns its base URL, resource and query parameters into the URL it sends, and how a URL
// is shown in a log without its password.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// Percent-encodes everything but the unreserved characters (letters, digits, "-", ".", "_", "~").
std::string PercentEncode(std::string_view text);

// The base URL, then the resource after exactly one "/" (nothing when the resource is empty), then the
// parameters as "name=value" pairs, percent-encoded and joined by "&", after "?" (or "&" when the URL already
// has a query).
std::string BuildUrl(std::string_view base_url, std::string_view resource,
                     const std::vector<std::pair<std::string, std::string>>& params);

// The URL with the password of its userinfo replaced by "***", the user name kept ("http://user:***@host/").
// Only the authority counts: it follows "scheme://" or a leading "//"; text with neither is read from its start,
// as libcurl reads a URL without a scheme. The authority ends at the first "/", "?" or "#", and its last "@"
// ends the userinfo, whose first ":" outside brackets starts the password (which may hold more ":"; "%40"
// separates nothing). A bracketed part ("[::1]") is an address to whoever reads the log, so its colons stay as
// they are: "http://[::1]@host/" comes back unchanged, and "http://[::1]:pw@host/" as "http://[::1]:***@host/".
// Anything else (no password, an empty one, no userinfo, text that is no URL) comes back unchanged. One pass over
// the text; no input makes it throw.
std::string RedactedUrl(std::string_view url);

// An absolute http or https URL (scheme in any case) with a host, and nothing in it that could end a line or hide
// in one: no controls, no blanks, ASCII or not, and no cut UTF-8 character.
bool IsAbsoluteHttpUrl(std::string_view url);

// The host of an absolute URL as libcurl reads it (IPv6 in brackets), or empty when there is none.
std::string UrlHost(std::string_view url);

// Where an absolute URL leads, as libcurl reads it: the scheme and the host in lower case (IPv6 in brackets,
// addresses in libcurl's normal form) and the port, the scheme's default when the URL names none. Two URLs of one
// origin reach the same server; the same host on another port or with another scheme is another origin.
struct Origin {
  std::string scheme;
  std::string host;
  long port = 0;

  friend bool operator==(const Origin&, const Origin&) = default;
};

// nullopt when libcurl reads no scheme and host in `url`.
std::optional<Origin> UrlOrigin(std::string_view url);

}  // namespace http
