// Helpers for protocol text (header names, methods, media types, route segments).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

std::string ToLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool ContainsIgnoreCase(std::string_view text, std::string_view part);
// Without blanks, tabs and line breaks at both ends.
std::string_view TrimBlanks(std::string_view text);
// The segments of a path: "/a/b/" gives a and b; one trailing "/" is not a segment of its own.
std::vector<std::string_view> SplitPath(std::string_view path);

}  // namespace web
