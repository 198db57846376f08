// Deployment settings (credentials, keys) come from the environment. Each NAME may instead be given as NAME_FILE,
// the path of a file holding the value, so secrets need not sit in the process environment. Values are never
// logged; errors name the setting, never its value.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace ops {

// The value of NAME, or of the file named by NAME_FILE (one trailing line break dropped); nullopt when neither is
// set. Both set at once is a deployment mistake and throws, as does an unreadable file.
inline std::optional<std::string> DeploymentSetting(const std::string& name) {
  const char* direct = std::getenv(name.c_str());
  const std::string file_variable = name + "_FILE";
  const char* file = std::getenv(file_variable.c_str());
  if (direct != nullptr && file != nullptr) {
    throw std::runtime_error(name + " and " + file_variable + " are both set; set only one of them");
  }
  if (direct != nullptr) return std::string(direct);
  if (file == nullptr) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("the file named by " + file_variable + " cannot be read");
  std::string value((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

// The whole number that NAME holds, nullopt when it is not set; any other text, or a number below `minimum`, throws
// naming the setting.
inline std::optional<std::uint32_t> DeploymentCount(const std::string& name, std::uint32_t minimum = 0) {
  const std::optional<std::string> text = DeploymentSetting(name);
  if (!text) return std::nullopt;
  std::uint32_t value = 0;
  const char* const end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (text->empty() || error != std::errc() || stop != end || value < minimum) {
    throw std::runtime_error(name + " must be a whole number" +
                             (minimum > 0 ? " of at least " + std::to_string(minimum) : std::string()));
  }
  return value;
}

}  // namespace ops
