/*
 * Holds one body at a time for an answer: text, a JSON value, a stream or a producer. Each setter
 * switches the kind and clears what the others left, so the last one called wins. A JSON value
 * becomes text on the first call of Body and is kept; a producer writes through Produce, which
 * counts its bytes for ContentLength.
 */
#include "platform/web/response.h"

#include <algorithm>

#include "platform/text/text.h"

namespace web {

std::string JsonText(const nlohmann::ordered_json& value) {
  // Text from the database or a request may hold bytes that are not UTF-8; they become U+FFFD instead of failing
  // the whole answer.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Response& Response::Send(std::string text) {
  kind_ = Kind::kText;
  body_ = std::move(text);
  body_ready_ = true;
  json_ = nullptr;
  stream_.reset();
  producer_ = nullptr;
  return *this;
}

Response& Response::SetContent(nlohmann::ordered_json content) {
  kind_ = Kind::kJson;
  json_ = std::move(content);
  body_.clear();
  // Body serializes only while this is false, so new content also discards the text made from an
  // earlier value.
  body_ready_ = false;
  stream_.reset();
  producer_ = nullptr;
  return *this;
}

Response& Response::SetContentStream(std::unique_ptr<std::istream> stream) {
  kind_ = Kind::kStream;
  stream_ = std::move(stream);
  body_.clear();
  body_ready_ = true;
  json_ = nullptr;
  producer_ = nullptr;
  return *this;
}

Response& Response::SetJsonProducer(BodyProducer producer) {
  kind_ = Kind::kJsonProducer;
  producer_ = std::move(producer);
  produced_ = 0;
  body_.clear();
  body_ready_ = true;
  json_ = nullptr;
  stream_.reset();
  return *this;
}

bool Response::Produce(BodyWriter& out) {
  // Value reaches the client through the virtual Text, so overriding Text alone counts JSON values
  // as well.
  class Counted : public BodyWriter {
   public:
    Counted(BodyWriter& out, uint64_t& count) : out_(out), count_(count) {}
    bool Text(std::string_view text) override {
      count_ += text.size();
      return out_.Text(text);
    }

   private:
    BodyWriter& out_;
    uint64_t& count_;
  };
  if (!producer_) return true;
  Counted counted(out, produced_);
  return producer_(counted);
}

const std::string& Response::Body() {
  if (!body_ready_) {
    body_ = JsonText(json_);
    body_ready_ = true;
  }
  return body_;
}

uint64_t Response::ContentLength() {
  if (kind_ == Kind::kJsonProducer) return produced_;
  if (kind_ != Kind::kStream) return Body().size();
  if (!stream_) return 0;
  // A 100-byte stream read up to 10 gives 90. The seek back keeps the later write starting at 10;
  // a stream that cannot tell its position gives 0.
  const auto here = stream_->tellg();
  if (here < 0) return 0;
  stream_->seekg(0, std::ios::end);
  const auto end = stream_->tellg();
  stream_->seekg(here);
  return end > here ? static_cast<uint64_t>(end - here) : 0;
}

void Response::Finish() {
  // The list is emptied before the loop, so a second Finish runs no observer again, and one added
  // by an observer cannot disturb the iteration.
  auto observers = std::move(finish_observers_);
  finish_observers_.clear();
  for (auto& observer : observers)
    observer(*this);
}

Response& Response::SetHeader(std::string name, std::string value) {
  const auto it = std::find_if(headers_.begin(), headers_.end(),
                               [&name](const auto& header) { return text::EqualsIgnoreCase(header.first, name); });
  // A replaced header keeps its place and the spelling of its first name.
  if (it != headers_.end()) {
    it->second = std::move(value);
  } else {
    headers_.emplace_back(std::move(name), std::move(value));
  }
  return *this;
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (text::EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

bool Response::HasHeader(std::string_view name) const {
  return std::any_of(headers_.begin(), headers_.end(),
                     [name](const auto& header) { return text::EqualsIgnoreCase(header.first, name); });
}

}  // namespace web
