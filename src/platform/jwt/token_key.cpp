#include "platform/jwt/token_key.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace jwt {

std::optional<std::string> ReadTokenKey() {
  const char* value = std::getenv("QUORVANE_TOKEN_KEY");
  const char* file = std::getenv("QUORVANE_TOKEN_KEY_FILE");
  if (value != nullptr && file != nullptr) {
    throw std::runtime_error("QUORVANE_TOKEN_KEY and QUORVANE_TOKEN_KEY_FILE are both set; set only one");
  }
  std::string key;
  if (value != nullptr) {
    key = value;
  } else if (file != nullptr) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("QUORVANE_TOKEN_KEY_FILE: cannot read ") + file);
    key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
      key.pop_back();
  }
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace jwt
