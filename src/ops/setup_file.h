// The platform's shared setup file: a JSON object whose members are read as texts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ops {

class SetupFile {
 public:
  // Reads and parses the file (UTF-8, a byte-order mark is skipped). Throws std::runtime_error:
  // "<path> not found" without the file, "<path>: not a JSON object" when it holds anything else.
  static SetupFile Load(const std::string& path);

  // A string member as it is, a number or boolean by its JSON text; "" when absent, null, object or array.
  std::string Text(std::string_view key) const;

 private:
  explicit SetupFile(nlohmann::json object) : object_(std::move(object)) {}

  nlohmann::json object_;
};

}  // namespace ops
