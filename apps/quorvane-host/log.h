#pragma once

#include <string_view>

namespace webhost {

// Writes "program: text" and a newline to stderr in a single write, so lines of different threads never
// interleave.
void LogLine(std::string_view program, std::string_view text);

}  // namespace webhost
