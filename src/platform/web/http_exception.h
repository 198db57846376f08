// Errors that leave the pipeline as HTTP answers.
#pragma once

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace web {

// An error with an HTTP status and a JSON form. Every member but "error" is written only when it is not empty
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

}  // namespace web
