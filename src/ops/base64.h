// Standard Base64 (RFC 4648 alphabet, "=" padding) in the MIME line form used for files moved as text.
#pragma once

#include <string>
#include <string_view>

namespace ops {

// Lines of 76 characters joined by CR LF; no line break after the last line.
std::string EncodeBase64Mime(std::string_view bytes);

// Line breaks and blanks are ignored; padding is optional. Throws std::invalid_argument on any other
// character outside the alphabet, on data after padding, and on a dangling single character.
std::string DecodeBase64(std::string_view text);

}  // namespace ops
