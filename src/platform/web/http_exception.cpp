/*
 * Turns a caught exception into the status and JSON body of the answer. AnswerFor rethrows it to
 * sort it by type: errors meant for the client keep their text, while others go to the log and get
 * a fixed message.
 */
#include "platform/web/http_exception.h"

#include "platform/status/status.h"

namespace web {

// Members appear in the order they are added here, and "error" is written even when empty.
nlohmann::ordered_json HttpException::ToJson() const {
  nlohmann::ordered_json json;
  auto add = [&json](const char* name, const std::string& value) {
    if (!value.empty()) json[name] = value;
  };
  add("type", type_);
  add("title", title_);
  if (code_ != 0) json["code"] = code_;
  json["error"] = error_;
  add("hint", hint_);
  add("unit", unit_);
  add("detail", detail_);
  return json;
}

namespace {

void Report(const ErrorLog& log, std::string_view text) {
  if (!log) return;
  try {
    log(text);
  } catch (...) {
    // A log that cannot be written must not change the answer, and there is nowhere left to report it.
  }
}

int StatusOf(status::Kind kind, int current_status) {
  switch (kind) {
    case status::Kind::kInvalid:
      return 400;
    case status::Kind::kNotFound:
      return 404;
    case status::Kind::kConflict:
      return 409;
    case status::Kind::kUnavailable:
      return 503;
    case status::Kind::kFailed:
      break;
  }
  // Reached only by kFailed: a current status of 200 becomes 500, while 502 stays.
  return current_status >= 400 ? current_status : 500;
}

}  // namespace

// `error` must hold an exception. The two client types derive from std::exception, so their
// handlers must stand before that one.
ErrorAnswer AnswerFor(const std::exception_ptr& error, int current_status, const ErrorLog& log) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpException& client) {
    return {client.Status(), client.ToJson()};
  } catch (const status::Error& client) {
    return {StatusOf(client.GetKind(), current_status), nlohmann::ordered_json{{"error", client.what()}}};
  } catch (const std::exception& unexpected) {
    Report(log, unexpected.what());
  } catch (...) {
    Report(log, "exceção desconhecida (não derivada de std::exception)");
  }
  return {500, nlohmann::ordered_json{{"error", kInternalErrorMessage}}};
}

}  // namespace web
