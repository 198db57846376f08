// Blank handling shared by the envelope and the layers above it: a "blank" is any character up to and including
// the space, the set a message or a name is trimmed of before it is judged empty.
#pragma once

#include <string_view>

namespace framework {

std::string_view Trim(std::string_view text);
inline bool IsBlank(std::string_view text) {
  return Trim(text).empty();
}

}  // namespace framework
