// The answer a request builds up while it passes the pipeline; the host writes it out afterwards.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class Response {
 public:
  int Status() const { return status_; }
  Response& SetStatus(int status) {
    status_ = status;
    return *this;
  }

  // A plain text body; replaces any content set before.
  Response& Send(std::string text);
  // A JSON value written out after the chain (UTF-8, control characters escaped, nothing else escaped).
  Response& SetContent(nlohmann::ordered_json content);
  // A stream written out after the chain, in pieces.
  Response& SetContentStream(std::unique_ptr<std::istream> stream);

  bool HasJsonContent() const { return kind_ == Kind::kJson; }
  bool HasStreamContent() const { return kind_ == Kind::kStream; }
  std::istream* StreamContent() const { return stream_.get(); }

  // The body text: the text sent, or the JSON content serialized (once). Empty for a stream.
  const std::string& Body();
  // Bytes of the body as far as they are known now (a stream counts as its remaining length when seekable).
  uint64_t ContentLength();

  // Custom headers, names matched without regard to case; SetHeader replaces a header of the same name.
  Response& SetHeader(std::string name, std::string value);
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }

  // Observers of the final answer (the access log): they run once, from Finish, after the whole chain has
  // returned or thrown and the error handling has set the final status.
  void OnFinish(std::function<void(Response&)> observer) { finish_observers_.push_back(std::move(observer)); }
  void Finish();

 private:
  enum class Kind { kText, kJson, kStream };

  int status_ = 200;
  Kind kind_ = Kind::kText;
  std::string body_;
  bool body_ready_ = true;
  nlohmann::ordered_json json_;
  std::unique_ptr<std::istream> stream_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::vector<std::function<void(Response&)>> finish_observers_;
};

}  // namespace web
