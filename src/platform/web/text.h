// ASCII case helpers for protocol text (header names, methods, media types, route segments).
#pragma once

#include <string>
#include <string_view>

namespace web {

std::string ToLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool ContainsIgnoreCase(std::string_view text, std::string_view part);

}  // namespace web
