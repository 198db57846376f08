// Small conveniences for code that serves requests through the extension ABI: the module adapter of the host
// and the in-process handlers of tests and helper executables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/extension/extension.h"

namespace webhost {

inline std::string_view View(qv_string text) {
  return {text.data, text.size};
}
inline qv_string Qv(std::string_view text) {
  return {text.data(), text.size()};
}

// The value of the first header called name (compared without regard to case).
std::optional<std::string_view> FindHeader(const qv_request& request, std::string_view name);

// {"error": message}; invalid UTF-8 in message is replaced rather than thrown on.
std::string JsonError(std::string_view message);

inline constexpr std::string_view kJsonContentType = "application/json; charset=UTF-8";

// Answers in one go: status, Content-Type and the whole body.
void Reply(const qv_response_writer& writer, int status, std::string_view body,
           std::string_view content_type = kJsonContentType);

}  // namespace webhost
