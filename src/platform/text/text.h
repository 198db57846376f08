// Text helpers shared by every layer. A "blank" is any character up to and including the space: the set a message,
// a name or a setting is trimmed of before it is judged empty.
#pragma once

#include <string_view>

namespace text {

std::string_view Trim(std::string_view text);
inline bool IsBlank(std::string_view text) {
  return Trim(text).empty();
}

}  // namespace text
