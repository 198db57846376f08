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

void WriteJson(const qv_response_writer& writer, int status, const nlohmann::ordered_json& content) {
  const std::string body = content.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  writer.set_status(writer.context, status);
  writer.add_header(writer.context, View("Content-Type"), View("application/json; charset=UTF-8"));
  writer.write_body(writer.context, View(body));
}

}  // namespace

void WriteError(const qv_response_writer& writer, int status, std::string_view message) noexcept {
  try {
    WriteJson(writer, status, nlohmann::ordered_json{{"error", message}});
  } catch (...) {
    writer.set_status(writer.context, status);
  }
}

void Serve(const web::App& app, const qv_request& request, const qv_response_writer& writer) noexcept {
  try {
    web::Response out;
    try {
      web::Request in = ToRequest(request);
      try {
        app.Handle(in, out);
      } catch (const web::Interrupted&) {
        // The middleware that interrupted has prepared the answer.
      }
    } catch (...) {
      // What escapes the chain (the body middlewares run before the error handler) is answered by the same rules.
      auto answer = web::AnswerFor(std::current_exception(), out.Status(), app.GetErrorLog());
      out.SetStatus(answer.status).SetContent(std::move(answer.content));
    }
    Write(out, writer);
  } catch (...) {
    try {
      auto answer = web::AnswerFor(std::current_exception(), 500, app.GetErrorLog());
      WriteJson(writer, answer.status, answer.content);
    } catch (...) {
      writer.set_status(writer.context, 500);
    }
  }
}

}  // namespace module
