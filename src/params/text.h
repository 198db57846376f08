// Plain text replacement: no pattern, no format, the replacement is never scanned again.
#pragma once

#include <string>
#include <string_view>

namespace params {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace params
