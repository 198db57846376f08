/*
 * Maps each verb to a string literal; a value outside the enumeration falls through to an empty
 * view.
 */
#include "platform/http/method.h"

namespace http {

std::string_view MethodName(Method method) {
  switch (method) {
    case Method::kGet:
      return "GET";
    case Method::kPost:
      return "POST";
    case Method::kPut:
      return "PUT";
    case Method::kDelete:
      return "DELETE";
    case Method::kPatch:
      return "PATCH";
  }
  return {};
}

}  // namespace http
