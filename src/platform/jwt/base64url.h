// The URL-safe Base64 alphabet without padding, as compact tokens use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jwt {

std::string Base64UrlEncode(std::string_view bytes);

// Strict: refuses padding, characters of the standard alphabet ('+', '/'), anything outside the URL-safe alphabet,
// a length of 4n+1 and leftover bits that are not zero, so every text has exactly one decoding.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace jwt
