// Errors that leave the pipeline as HTTP answers.
#pragma once

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace web {

// An answer of the web layer itself (no route, no method, no access), with an HTTP status and a JSON form; the layers
// below the web raise status::Error instead. Every member but "error" is written only when it is not empty
// ("code" only when it is not zero).
class HttpException : public std::exception {
 public:
  HttpException(int status, std::string error) : status_(status), error_(std::move(error)) {}

  int Status() const { return status_; }
  const std::string& Error() const { return error_; }
  const char* what() const noexcept override { return error_.c_str(); }

  HttpException& Type(std::string value) { return Set(type_, std::move(value)); }
  HttpException& Title(std::string value) { return Set(title_, std::move(value)); }
  HttpException& Code(int value) {
    code_ = value;
    return *this;
  }
  HttpException& Hint(std::string value) { return Set(hint_, std::move(value)); }
  HttpException& Unit(std::string value) { return Set(unit_, std::move(value)); }
  HttpException& Detail(std::string value) { return Set(detail_, std::move(value)); }

  nlohmann::ordered_json ToJson() const;

 private:
  HttpException& Set(std::string& member, std::string value) {
    member = std::move(value);
    return *this;
  }

  int status_;
  std::string error_;
  std::string type_;
  std::string title_;
  int code_ = 0;
  std::string hint_;
  std::string unit_;
  std::string detail_;
};

// Raised by a middleware that has prepared the answer and stops the chain; it passes every error handler untouched.
class Interrupted final : public std::exception {
 public:
  const char* what() const noexcept override { return "request interrupted"; }
};

// Receives the text of an unexpected error before the client gets the fixed answer.
using ErrorLog = std::function<void(std::string_view)>;

// The answer to an unexpected error; its own text never reaches the client.
inline constexpr char kInternalErrorMessage[] = "Erro interno do servidor";

struct ErrorAnswer {
  int status;
  nlohmann::ordered_json content;
};

// The one mapping of a caught exception to the answer; `current_status` is the status the response had when it was
// thrown. HttpException: its status and JSON form. status::Error: {"error": text} with the status of its kind; a
// kFailed one keeps the current status when it is already an error (>= 400), else 500. Anything else: the text goes to
// `log` (when set) and the answer is 500 with the fixed message. Interrupted is no error and must not come here.
ErrorAnswer AnswerFor(const std::exception_ptr& error, int current_status, const ErrorLog& log);

}  // namespace web
