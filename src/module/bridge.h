// Between the host's C structures and the pipeline's request and response objects.
#pragma once

#include <string_view>

#include "platform/extension/extension.h"
#include "platform/web/app.h"

namespace module {

// Runs one request through the pipeline and writes the answer; nothing thrown leaves it. False when the answer had
// to be cut short after part of it went out: the host must then end the connection.
bool Serve(const web::App& app, const qv_request& request, const qv_response_writer& writer) noexcept;

// Answers with a status and {"error": message}.
void WriteError(const qv_response_writer& writer, int status, std::string_view message) noexcept;

}  // namespace module
