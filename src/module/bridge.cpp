#include "module/bridge.h"

#include <array>
#include <nlohmann/json.hpp>

#include "platform/web/http_exception.h"

namespace module {
namespace {

std::string Text(qv_string value) {
  return value.data ? std::string(value.data, value.size) : std::string();
}
qv_string View(std::string_view value) {
  return qv_string{value.data(), value.size()};
}

web::Request ToRequest(const qv_request& in) {
  web::Request::Fields fields{Text(in.method), Text(in.target),        Text(in.version), {},
                              Text(in.body),   Text(in.client_address)};
  fields.headers.reserve(in.header_count);
  for (size_t i = 0; i < in.header_count; ++i) {
    fields.headers.emplace_back(Text(in.headers[i].name), Text(in.headers[i].value));
  }
  return web::Request(std::move(fields));
}

void Write(web::Response& response, const qv_response_writer& writer) {
  response.Finish();
  writer.set_status(writer.context, response.Status());
  if (!response.HasHeader("Content-Type")) {
    if (response.HasJsonContent()) {
      response.SetHeader("Content-Type", "application/json; charset=UTF-8");
    } else if (!response.HasStreamContent() && !response.Body().empty()) {
      response.SetHeader("Content-Type", "text/plain; charset=UTF-8");
    }
  }
  for (const auto& [name, value] : response.Headers())
    writer.add_header(writer.context, View(name), View(value));
  if (auto* stream = response.StreamContent()) {
    std::array<char, 64 * 1024> buffer;
    while (*stream) {
      stream->read(buffer.data(), buffer.size());
      const auto got = static_cast<size_t>(stream->gcount());
      if (got == 0) break;
      if (writer.write_body(writer.context, qv_string{buffer.data(), got}) != 0) break;
    }
    return;
  }
  const auto& body = response.Body();
  if (!body.empty()) writer.write_body(writer.context, View(body));
}

}  // namespace

void WriteError(const qv_response_writer& writer, int status, std::string_view message) noexcept {
  try {
    const std::string body = nlohmann::ordered_json{{"error", message}}.dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    writer.set_status(writer.context, status);
    writer.add_header(writer.context, View("Content-Type"), View("application/json; charset=UTF-8"));
    writer.write_body(writer.context, View(body));
  } catch (...) {
    writer.set_status(writer.context, status);
  }
}

void Serve(const web::App& app, const qv_request& request, const qv_response_writer& writer) noexcept {
  try {
    web::Request in = ToRequest(request);
    web::Response out;
    try {
      app.Handle(in, out);
    } catch (const web::Interrupted&) {
      // The middleware that interrupted has prepared the answer.
    }
    Write(out, writer);
  } catch (const web::HttpException& error) {
    WriteError(writer, error.Status(), error.Error());
  } catch (const std::exception& error) {
    WriteError(writer, 500, error.what());
  } catch (...) {
    WriteError(writer, 500, "Erro interno");
  }
}

}  // namespace module
