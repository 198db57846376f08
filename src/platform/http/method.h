#pragma once

#include <string_view>

namespace http {

enum class Method { kGet, kPost, kPut, kDelete, kPatch };

// "GET", "POST", "PUT", "DELETE", "PATCH".
std::string_view MethodName(Method method);

}  // namespace http
