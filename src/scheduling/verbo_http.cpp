/*
 * Maps the stored verb code to VerboHTTP and from there to the HTTP layer's method, which also
 * supplies the name.
 */
#include "scheduling/verbo_http.h"

namespace scheduling {

std::optional<VerboHTTP> VerboFromCode(int code) {
  switch (code) {
    case 0:
      return VerboHTTP::kGet;
    case 1:
      return VerboHTTP::kPost;
    case 2:
      return VerboHTTP::kPut;
    case 3:
      return VerboHTTP::kDelete;
    case 4:
      return VerboHTTP::kPatch;
    // A plain cast would let a code such as 7 through as a value without an enumerator, and
    // ToMethod would then send it as a GET.
    default:
      return std::nullopt;
  }
}

http::Method ToMethod(VerboHTTP verbo) {
  switch (verbo) {
    case VerboHTTP::kGet:
      return http::Method::kGet;
    case VerboHTTP::kPost:
      return http::Method::kPost;
    case VerboHTTP::kPut:
      return http::Method::kPut;
    case VerboHTTP::kDelete:
      return http::Method::kDelete;
    case VerboHTTP::kPatch:
      return http::Method::kPatch;
  }
  return http::Method::kGet;  // unreachable: every enumerator is handled above
}

std::string_view VerboName(VerboHTTP verbo) {
  return http::MethodName(ToMethod(verbo));
}

}  // namespace scheduling
