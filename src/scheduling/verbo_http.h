// The HTTP verb of a schedule, as the database stores it: 0 GET, 1 POST, 2 PUT, 3 DELETE, 4 PATCH.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http/method.h"

namespace scheduling {

enum class VerboHTTP : std::uint8_t { kGet = 0, kPost = 1, kPut = 2, kDelete = 3, kPatch = 4 };

// The verb of a stored code; nothing for a code outside 0-4.
std::optional<VerboHTTP> VerboFromCode(int code);
http::Method ToMethod(VerboHTTP verbo);
// "GET", "POST", "PUT", "DELETE", "PATCH".
std::string_view VerboName(VerboHTTP verbo);

}  // namespace scheduling
