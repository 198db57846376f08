#include "platform/http/url.h"

namespace http {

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

}  // namespace http
