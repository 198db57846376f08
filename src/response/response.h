// The envelope a write operation returns instead of raising for validation and save problems: error, warning and
// information messages in the order they were added. No message means success.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace response {

class Response {
 public:
  // Conditional warnings: each adds Warning(message) when its condition holds.
  template <typename Pointer>
  Response& WarningIfAssigned(const Pointer& value, std::string_view message) {
    return WarningIfTrue(value != nullptr, message);
  }
  template <typename Pointer>
  Response& WarningIfNotAssigned(const Pointer& value, std::string_view message) {
    return WarningIfTrue(value == nullptr, message);
  }
  Response& WarningIfEmpty(std::string_view value, std::string_view message);
  Response& WarningIfNotEmpty(std::string_view value, std::string_view message);
  Response& WarningIfTrue(bool value, std::string_view message);
  Response& WarningIfFalse(bool value, std::string_view message);

  // Adders: a message, or a field name in the field variants, that is blank adds nothing, also when a caller
  // passes it on purpose; the texts are stored as given.
  Response& Error(std::string_view message);
  Response& Error(std::string_view message, std::string_view field_name);
  Response& Warning(std::string_view message);
  Response& Warning(std::string_view message, std::string_view field_name);
  Response& Info(std::string_view message);
  Response& Info(std::string_view message, std::string_view field_name);

  bool HasMessages() const { return messages_.is_array() && !messages_.empty(); }
  bool IsValid() const { return !HasMessages(); }
  // The array of message objects, or a JSON null when nothing was ever added.
  const nlohmann::ordered_json& Messages() const { return messages_; }
  // The messages as one sentence: ". " between them, or only " " after a text that already ends with ".".
  std::string ToString() const;

 private:
  Response& Add(const char* kind, std::string_view message);
  Response& Add(const char* kind, std::string_view message, std::string_view field_name);

  nlohmann::ordered_json messages_;
};

}  // namespace response
