#include "platform/http/response.h"

#include "platform/text/text.h"

namespace http {

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [header, value] : headers) {
    if (text::EqualsIgnoreCase(header, name)) return value;
  }
  return std::nullopt;
}

}  // namespace http
