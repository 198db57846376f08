#include "platform/http/url.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <string>

#include "platform/text/text.h"

namespace http {
namespace {

bool IsAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSchemeCharacter(char c) {
  return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the authority begins: after "scheme://", after a leading "//", else at the start.
std::size_t AuthorityBegin(std::string_view url) {
  if (url.starts_with("//")) return 2;
  if (url.empty() || !IsAlpha(url.front())) return 0;
  std::size_t at = 1;
  while (at < url.size() && IsSchemeCharacter(url[at]))
    ++at;
  return url.substr(at).starts_with("://") ? at + 3 : 0;
}

// Whether the UTF-8 character at `at` is a control or a blank of Unicode beyond ASCII: C1 controls, no-break and
// other spaces, line and paragraph separators, the byte order mark. `length` is set to its byte count.
bool IsWideBlankOrControl(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) return true;  // a cut character is no part of a URL
  if (lead == 0xC2) return byte(1) <= 0x9F || byte(1) == 0xA0;
  if (lead == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80;  // U+1680
  if (lead == 0xE2 && byte(1) == 0x80) return byte(2) <= 0x8A || byte(2) == 0xA8 || byte(2) == 0xA9 || byte(2) == 0xAF;
  if (lead == 0xE2 && byte(1) == 0x81) return byte(2) == 0x9F;  // U+205F
  if (lead == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80;  // U+3000
  if (lead == 0xEF) return byte(1) == 0xBB && byte(2) == 0xBF;  // U+FEFF
  return false;
}

// The first ":" outside a bracketed part, or npos. Linear: a "[" with no "]" after it is an ordinary character.
std::size_t PasswordColon(std::string_view userinfo) {
  const std::size_t last_close = userinfo.rfind(']');
  for (std::size_t at = 0; at < userinfo.size(); ++at) {
    if (userinfo[at] == '[' && last_close != std::string_view::npos && last_close > at) {
      at = userinfo.find(']', at);
    } else if (userinfo[at] == ':') {
      return at;
    }
  }
  return std::string_view::npos;
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// libcurl's reading of `url`; null when it reads none.
UrlHandle ParsedUrl(std::string_view url) {
  UrlHandle handle(curl_url(), curl_url_cleanup);
  if (handle == nullptr) throw std::bad_alloc();
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) handle.reset();
  return handle;
}

// A part of a parsed URL; nullopt when it has none.
std::optional<std::string> UrlPart(const UrlHandle& handle, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle.get(), part, &value, flags) != CURLUE_OK) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

bool IsAbsoluteHttpUrl(std::string_view url) {
  bool scheme = false;
  for (const std::string_view prefix : {"http://", "https://"}) {
    if (text::StartsWithIgnoreCase(url, prefix)) {
      scheme =
          url.size() > prefix.size() && std::string_view("/?#@:").find(url[prefix.size()]) == std::string_view::npos;
      break;
    }
  }
  if (!scheme) return false;
  for (size_t at = 0; at < url.size();) {
    const auto byte = static_cast<unsigned char>(url[at]);
    if (byte <= 0x20 || byte == 0x7F) return false;
    if (byte < 0x80) {
      ++at;
      continue;
    }
    size_t length = 1;
    if (IsWideBlankOrControl(url, at, length)) return false;
    at += length;
  }
  return true;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string BuildUrl(std::string_view base_url, std::string_view resource,
                     const std::vector<std::pair<std::string, std::string>>& params) {
  std::string url(base_url);
  if (!resource.empty()) {
    const bool base_slash = !url.empty() && url.back() == '/';
    const bool resource_slash = resource.front() == '/';
    if (base_slash && resource_slash) {
      resource.remove_prefix(1);
    } else if (!base_slash && !resource_slash) {
      url += '/';
    }
    url += resource;
  }
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : params) {
    url += separator;
    url += PercentEncode(name);
    url += '=';
    url += PercentEncode(value);
    separator = '&';
  }
  return url;
}

std::string RedactedUrl(std::string_view url) {
  const std::size_t begin = AuthorityBegin(url);
  const std::string_view authority = url.substr(begin, url.find_first_of("/?#", begin) - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = PasswordColon(authority.substr(0, at));
  if (colon == std::string_view::npos || colon + 1 == at) return std::string(url);
  std::string redacted(url.substr(0, begin + colon + 1));
  redacted += "***";
  redacted += url.substr(begin + at);
  return redacted;
}

std::string UrlHost(std::string_view url) {
  const UrlHandle handle = ParsedUrl(url);
  if (handle == nullptr) return "";
  return UrlPart(handle, CURLUPART_HOST).value_or("");
}

std::optional<Origin> UrlOrigin(std::string_view url) {
  const UrlHandle handle = ParsedUrl(url);
  if (handle == nullptr) return std::nullopt;
  const std::optional<std::string> scheme = UrlPart(handle, CURLUPART_SCHEME);
  const std::optional<std::string> host = UrlPart(handle, CURLUPART_HOST);
  const std::optional<std::string> port = UrlPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{text::ToLower(*scheme), text::ToLower(*host), std::stol(*port)};
}

}  // namespace http
