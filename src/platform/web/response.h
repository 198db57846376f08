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

// The text of a JSON answer: UTF-8, control characters escaped and nothing else, bytes that are not UTF-8 as U+FFFD.
std::string JsonText(const nlohmann::ordered_json& value);

// Where a produced body goes, piece after piece.
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  // Appends text to the body; false when the client is gone, after which the producer should stop.
  virtual bool Text(std::string_view text) = 0;
  // Appends a value in the text of JSON answers.
  bool Value(const nlohmann::ordered_json& value) { return Text(JsonText(value)); }
};

// Writes a whole body through `out` while the answer goes out, after the chain has returned: it owns what it reads
// from (a service with its connection and transaction) until it is destroyed. Answers false when it stopped because
// a write failed. An exception it raises is answered as the chain's errors are while nothing has gone out yet;
// later the answer can only be cut short.
using BodyProducer = std::function<bool(BodyWriter& out)>;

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
  // JSON text produced while it is written out, for answers too large to be built whole first.
  Response& SetJsonProducer(BodyProducer producer);

  bool HasJsonContent() const { return kind_ == Kind::kJson || kind_ == Kind::kJsonProducer; }
  bool HasStreamContent() const { return kind_ == Kind::kStream; }
  std::istream* StreamContent() const { return stream_.get(); }
  bool HasBodyProducer() const { return kind_ == Kind::kJsonProducer; }
  // Runs the producer into `out` and answers what it answers; the bytes it writes count as the ContentLength.
  bool Produce(BodyWriter& out);

  // The body text: the text sent, or the JSON content serialized (once). Empty for a stream or a producer.
  const std::string& Body();
  // Bytes of the body as far as they are known now (a stream counts as its remaining length when seekable, a
  // producer as what it has written).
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
  enum class Kind { kText, kJson, kStream, kJsonProducer };

  int status_ = 200;
  Kind kind_ = Kind::kText;
  std::string body_;
  bool body_ready_ = true;
  nlohmann::ordered_json json_;
  std::unique_ptr<std::istream> stream_;
  BodyProducer producer_;
  uint64_t produced_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::vector<std::function<void(Response&)>> finish_observers_;
};

}  // namespace web
