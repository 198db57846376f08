#include "module/bridge.h"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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

// The pieces handed to the host at a time.
constexpr size_t kPieceSize = 64 * 1024;

void WriteHead(web::Response& response, const qv_response_writer& writer) {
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
}

// A produced body on its way to the host: its text is gathered into pieces of kPieceSize, and the head goes out
// with the first of them, so that a producer that fails before then is still answered with its error.
class HostBody : public web::BodyWriter {
 public:
  HostBody(web::Response& response, const qv_response_writer& writer) : response_(response), writer_(writer) {
    buffer_.reserve(kPieceSize);
  }

  bool Text(std::string_view text) override {
    if (gone_) return false;
    buffer_.append(text);
    return buffer_.size() < kPieceSize || Flush();
  }

  // Hands what is gathered to the host; false when the client is gone.
  bool Flush() {
    if (!started_) WriteHead(response_, writer_);
    started_ = true;
    if (!buffer_.empty() && writer_.write_body(writer_.context, View(buffer_)) != 0) gone_ = true;
    buffer_.clear();
    return !gone_;
  }

  bool Started() const { return started_; }

 private:
  web::Response& response_;
  const qv_response_writer& writer_;
  std::string buffer_;
  bool started_ = false;
  bool gone_ = false;
};

// Runs the producer of the answer; false when it failed after the head went out, so that the answer can only be cut
// short. An error before anything went out replaces the producer with the answer to that error.
bool Produce(web::Response& response, const qv_response_writer& writer, const web::ErrorLog& error_log) {
  HostBody body(response, writer);
  try {
    if (response.Produce(body)) body.Flush();
  } catch (...) {
    auto answer = web::AnswerFor(std::current_exception(), response.Status(), error_log);
    if (body.Started()) return false;
    response.SetStatus(answer.status).SetContent(std::move(answer.content));
  }
  return true;
}

// Writes the answer; false when it had to be cut short. Its finish observers see it before a body that is known
// whole, and after a produced one, whose size is only known then.
bool Write(web::Response& response, const qv_response_writer& writer, const web::ErrorLog& error_log) {
  if (response.HasBodyProducer()) {
    const bool whole = Produce(response, writer, error_log);
    if (response.HasBodyProducer()) {
      response.Finish();
      return whole;
    }
  }
  response.Finish();
  WriteHead(response, writer);
  if (auto* stream = response.StreamContent()) {
    std::array<char, kPieceSize> buffer;
    while (*stream) {
      stream->read(buffer.data(), buffer.size());
      const auto got = static_cast<size_t>(stream->gcount());
      if (got == 0) break;
      if (writer.write_body(writer.context, qv_string{buffer.data(), got}) != 0) break;
    }
  } else if (const auto& body = response.Body(); !body.empty()) {
    writer.write_body(writer.context, View(body));
  }
  return true;
}

void WriteJson(const qv_response_writer& writer, int status, const nlohmann::ordered_json& content) {
  const std::string body = web::JsonText(content);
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

bool Serve(const web::App& app, const qv_request& request, const qv_response_writer& writer) noexcept {
  try {
    // Declared first so that it outlives the answer: a body producer may hold a service whose context reads it.
    std::optional<web::Request> in;
    web::Response out;
    try {
      in.emplace(ToRequest(request));
      try {
        app.Handle(*in, out);
      } catch (const web::Interrupted&) {
        // The middleware that interrupted has prepared the answer.
      }
    } catch (...) {
      // What escapes the chain (the body middlewares run before the error handler) is answered by the same rules.
      auto answer = web::AnswerFor(std::current_exception(), out.Status(), app.GetErrorLog());
      out.SetStatus(answer.status).SetContent(std::move(answer.content));
    }
    return Write(out, writer, app.GetErrorLog());
  } catch (...) {
    try {
      auto answer = web::AnswerFor(std::current_exception(), 500, app.GetErrorLog());
      WriteJson(writer, answer.status, answer.content);
    } catch (...) {
      writer.set_status(writer.context, 500);
    }
  }
  return true;
}

}  // namespace module
