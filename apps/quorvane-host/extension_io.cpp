/*
 * Reads request headers and writes answers through the extension ABI's views and callbacks,
 * keeping no state.
 */
#include "quorvane-host/extension_io.h"

#include <nlohmann/json.hpp>

#include "platform/text/text.h"

namespace webhost {

std::optional<std::string_view> FindHeader(const qv_request& request, std::string_view name) {
  for (size_t i = 0; i < request.header_count; ++i) {
    // The result points into the request's own memory, so it must not outlive the request.
    if (text::EqualsIgnoreCase(View(request.headers[i].name), name)) return View(request.headers[i].value);
  }
  return std::nullopt;
}

std::string JsonError(std::string_view message) {
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Reply(const qv_response_writer& writer, int status, std::string_view body, std::string_view content_type) {
  // Status and headers precede the body because the host ignores changes to them once it has begun
  // streaming.
  writer.set_status(writer.context, status);
  writer.add_header(writer.context, Qv("Content-Type"), Qv(content_type));
  writer.write_body(writer.context, Qv(body));
}

}  // namespace webhost
