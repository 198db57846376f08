/*
 * Serves a single path and method and answers anything else with a JSON error. The returned
 * handler cuts the target at '?', checks the path before the method, and lets the query decide
 * only whether the cookie is Secure.
 */
#include "anonymous_handler.h"

#include <string_view>

#include "quorvane-host/extension_io.h"
#include "tokens.h"

namespace devauth {
namespace {

bool AsksForUnsecure(std::string_view query) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    // Whole parameters are compared, case included: "a=1&unsecure=S" matches on the second pass,
    // "unsecure=s" does not.
    if (query.substr(0, amp) == "unsecure=S") return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

}  // namespace

webhost::Handler AnonymousHandler(std::string key, const clocks::Clock& clock) {
  return [key = std::move(key), &clock](const qv_request& request, const qv_response_writer& writer) {
    const std::string_view target = webhost::View(request.target);
    const auto question = target.find('?');
    if (target.substr(0, question) != "/api/auth/anonymous") {
      webhost::Reply(writer, 404, webhost::JsonError("Recurso não encontrado"));
      return;
    }
    if (webhost::View(request.method) != "GET") {
      webhost::Reply(writer, 405, webhost::JsonError("Método não permitido"));
      return;
    }
    const bool unsecure = question != std::string_view::npos && AsksForUnsecure(target.substr(question + 1));
    writer.set_status(writer.context, 204);
    // The temporary cookie string lives until add_header returns, so the view passed in stays
    // valid for the call.
    writer.add_header(writer.context, webhost::Qv("Set-Cookie"), webhost::Qv(AnonymousCookie(!unsecure, key, clock)));
    writer.write_body(writer.context, webhost::Qv(""));
  };
}

}  // namespace devauth
