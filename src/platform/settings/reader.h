// Deployment settings (credentials, keys, limits) come from an environment: the process's, or one a test gives.
// Each NAME may instead be given as NAME_FILE, the path of a file holding the value, so secrets need not sit in the
// environment itself. Values are never logged; errors name the setting, never its value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

using Variables = std::map<std::string, std::string, std::less<>>;

class Reader {
 public:
  explicit Reader(Variables variables);

  // A copy of the process's environment as it is now: later changes to it are not seen.
  static Reader Process();

  // The value of NAME, or the content of the file named by NAME_FILE with one trailing line break ("\n" or "\r\n")
  // dropped; nullopt when neither is set. Both set at once is a deployment mistake and throws
  // std::runtime_error naming both, as does an unreadable file (naming the variable and the file's path).
  std::optional<std::string> Text(std::string_view name) const;

  // The whole number that NAME holds, nullopt when it is not set; any other text (blank, signs, spaces, fractions,
  // 2^32 or more) or a number below `minimum` throws std::runtime_error naming the setting.
  std::optional<std::uint32_t> Count(std::string_view name, std::uint32_t minimum = 0) const;

  // True for "on", false for "off", nullopt when NAME is not set; any other text throws naming the setting.
  std::optional<bool> OnOff(std::string_view name) const;

 private:
  const std::string* Variable(std::string_view name) const;

  Variables variables_;
};

}  // namespace settings
