/*
 * Turns the raw fields of an HTTP request into the lookups that handlers use. The constructor does
 * the parsing once: it cuts the target into path and query, decodes the query through ParseQuery
 * and UrlDecode, and folds header names to lower case. The accessors afterwards only search the
 * resulting maps, and CookieValue scans the header text it is given on each call.
 */
#include "platform/web/request.h"

#include <algorithm>

#include "platform/text/text.h"

namespace web {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its key or value.
// "a=1&b&a=2" gives a = "1,2" and b = "".
std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> result;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    std::string key = UrlDecode(pair.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? std::string{} : UrlDecode(pair.substr(eq + 1), true);
    // The value is passed as a copy, because a repeated key still needs it for the append below.
    auto [it, inserted] = result.try_emplace(std::move(key), value);
    if (!inserted) it->second.append(",").append(value);
  }
  return result;
}

}  // namespace

std::string UrlDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must exist: "%41" becomes "A" (4 * 16 + 1 = 65), while a final "%4" is copied as
    // it stands. Decoded output is not scanned again, so "%2541" ends as "%41".
    if (c == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

// The first cookie of that name wins, and names are compared with regard to case. A cookie with an
// empty value looks the same as an absent one.
std::string CookieValue(std::string_view cookie_header, std::string_view name) {
  // Pairs are separated by ";"; a header given twice arrives joined by ", ", and cookie values hold no ",".
  while (!cookie_header.empty()) {
    const auto end = cookie_header.find_first_of(";,");
    const std::string_view pair = text::Trim(cookie_header.substr(0, end));
    cookie_header = end == std::string_view::npos ? std::string_view{} : cookie_header.substr(end + 1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && text::Trim(pair.substr(0, eq)) == name)
      return std::string(text::Trim(pair.substr(eq + 1)));
  }
  return {};
}

Request::Request(Fields fields)
    : method_(std::move(fields.method)),
      version_(std::move(fields.version)),
      client_address_(std::move(fields.client_address)),
      body_(std::move(fields.body)) {
  // This view points into fields.target, which therefore must not be moved from while the
  // constructor runs.
  std::string_view target = fields.target;
  // The absolute form ("http://host/path?query", which proxies send) names the same resource as its path and query.
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (text::StartsWithIgnoreCase(target, scheme)) {
      target.remove_prefix(scheme.size());
      // Without a "/" or "?" after the host the search yields npos; the min clamps it, leaving an
      // empty target.
      target.remove_prefix(std::min(target.find_first_of("/?"), target.size()));
      break;
    }
  }
  const auto question = target.find('?');
  path_info_ = question == 0 || target.empty() ? std::string("/") : std::string(target.substr(0, question));
  if (question != std::string_view::npos) query_ = ParseQuery(target.substr(question + 1));
  for (auto& [name, value] : fields.headers) {
    auto [it, inserted] = headers_.try_emplace(text::ToLower(name), value);
    if (!inserted) it->second.append(", ").append(value);
  }
}

std::string Request::Header(std::string_view name) const {
  const auto it = headers_.find(text::ToLower(name));
  return it == headers_.end() ? std::string{} : it->second;
}

// Unlike Header, this tells an absent key (nullopt) from one given without a value (empty text).
std::optional<std::string> Request::QueryParam(const std::string& key) const {
  const auto it = query_.find(key);
  if (it == query_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Request::Param(const std::string& name) const {
  const auto it = params_.find(name);
  if (it == params_.end()) return std::nullopt;
  return it->second;
}

}  // namespace web
