// Plain text replacement: no pattern, no format, the replacement is never scanned again.
#pragma once

#include <string>
#include <string_view>

namespace params {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Every occurrence of `part`, compared without regard to ASCII case, taken out.
std::string EraseAllIgnoreCase(std::string_view text, std::string_view part);

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace params
