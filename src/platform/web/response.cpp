#include "platform/web/response.h"

#include <algorithm>

#include "platform/text/text.h"

namespace web {

Response& Response::Send(std::string text) {
  kind_ = Kind::kText;
  body_ = std::move(text);
  body_ready_ = true;
  json_ = nullptr;
  stream_.reset();
  return *this;
}

Response& Response::SetContent(nlohmann::ordered_json content) {
  kind_ = Kind::kJson;
  json_ = std::move(content);
  body_.clear();
  body_ready_ = false;
  stream_.reset();
  return *this;
}

Response& Response::SetContentStream(std::unique_ptr<std::istream> stream) {
  kind_ = Kind::kStream;
  stream_ = std::move(stream);
  body_.clear();
  body_ready_ = true;
  json_ = nullptr;
  return *this;
}

const std::string& Response::Body() {
  if (!body_ready_) {
    // Text from the database or a request may hold bytes that are not UTF-8; they become U+FFFD instead of
    // failing the whole answer.
    body_ = json_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    body_ready_ = true;
  }
  return body_;
}

uint64_t Response::ContentLength() {
  if (kind_ != Kind::kStream) return Body().size();
  if (!stream_) return 0;
  const auto here = stream_->tellg();
  if (here < 0) return 0;
  stream_->seekg(0, std::ios::end);
  const auto end = stream_->tellg();
  stream_->seekg(here);
  return end > here ? static_cast<uint64_t>(end - here) : 0;
}

void Response::Finish() {
  auto observers = std::move(finish_observers_);
  finish_observers_.clear();
  for (auto& observer : observers)
    observer(*this);
}

Response& Response::SetHeader(std::string name, std::string value) {
  const auto it = std::find_if(headers_.begin(), headers_.end(),
                               [&name](const auto& header) { return text::EqualsIgnoreCase(header.first, name); });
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
