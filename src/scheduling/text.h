// Small text checks shared by the scheduler's pieces.
#pragma once

#include <algorithm>
#include <string_view>

namespace scheduling {

// True when the text holds nothing but spaces and control characters, as a trim would leave it empty.
inline bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace scheduling
