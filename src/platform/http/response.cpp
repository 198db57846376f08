#include "platform/http/response.h"

#include <strings.h>

namespace http {

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [header, value] : headers) {
    if (header.size() == name.size() && strncasecmp(header.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace http
