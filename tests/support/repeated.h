// Long inputs for tests of limits: one item many times over.
#pragma once

#include <cstddef>
#include <string>

namespace support {

// `count` copies of `item` joined by `separator`.
inline std::string Repeated(const std::string& item, std::size_t count, char separator) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += separator;
    text += item;
  }
  return text;
}

}  // namespace support
