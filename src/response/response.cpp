/*
 * Collects messages as JSON objects in one array and can join them into a sentence. The
 * conditional warnings all pass through WarningIfTrue, and every adder ends in one of the two Add
 * overloads, which drop blank input. All of them return the envelope itself, so calls can be
 * chained.
 */
#include "response/response.h"

#include "platform/text/text.h"

namespace response {
namespace {

constexpr const char* kError = "error";
constexpr const char* kWarning = "warning";
constexpr const char* kInfo = "info";

}  // namespace

Response& Response::WarningIfEmpty(std::string_view value, std::string_view message) {
  return WarningIfTrue(text::IsBlank(value), message);
}

Response& Response::WarningIfNotEmpty(std::string_view value, std::string_view message) {
  return WarningIfTrue(!text::IsBlank(value), message);
}

Response& Response::WarningIfTrue(bool value, std::string_view message) {
  return value ? Warning(message) : *this;
}

Response& Response::WarningIfFalse(bool value, std::string_view message) {
  return WarningIfTrue(!value, message);
}

Response& Response::Error(std::string_view message) {
  return Add(kError, message);
}
Response& Response::Error(std::string_view message, std::string_view field_name) {
  return Add(kError, message, field_name);
}
Response& Response::Warning(std::string_view message) {
  return Add(kWarning, message);
}
Response& Response::Warning(std::string_view message, std::string_view field_name) {
  return Add(kWarning, message, field_name);
}
Response& Response::Info(std::string_view message) {
  return Add(kInfo, message);
}
Response& Response::Info(std::string_view message, std::string_view field_name) {
  return Add(kInfo, message, field_name);
}

Response& Response::Add(const char* kind, std::string_view message) {
  if (text::IsBlank(message)) return *this;
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry[kind] = std::string(message);
  // The first push_back turns the initial null into an array, so an envelope that never got a
  // message stays null.
  messages_.push_back(std::move(entry));
  return *this;
}

Response& Response::Add(const char* kind, std::string_view message, std::string_view field_name) {
  if (text::IsBlank(message) || text::IsBlank(field_name)) return *this;
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  // An ordered_json object keeps insertion order, so the field name precedes the message in the
  // answer.
  entry["field"] = std::string(field_name);
  entry[kind] = std::string(message);
  messages_.push_back(std::move(entry));
  return *this;
}

std::string Response::ToString() const {
  std::string result;
  if (!messages_.is_array()) return result;
  for (const auto& message : messages_) {
    // Looks at the text joined so far: "A" and "B" give "A. B", and so do "A." and "B", without a
    // doubled period.
    if (!result.empty()) result += result.back() == '.' ? " " : ". ";
    // An entry holds exactly one of these keys, so the search stops at the first found; a field
    // name is left out of the sentence.
    for (const char* kind : {kError, kWarning, kInfo}) {
      if (const auto it = message.find(kind); it != message.end()) {
        // Add stores strings only, so get_ref finds the type it asks for.
        result += text::Trim(it->get_ref<const std::string&>());
        break;
      }
    }
  }
  return result;
}

}  // namespace response
