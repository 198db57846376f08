/*
 * Serves the metrics text behind a static bearer secret. MetricsToken yields the secret or
 * nothing; the handler that Registry installs checks it before any other work, then copies the
 * pools' usage into the registry and sends its text.
 */
#include "ops/metrics_controller.h"

#include <utility>
#include <vector>

#include "ops/generic_controllers.h"
#include "platform/jwt/secret.h"
#include "platform/text/text.h"
#include "platform/web/http_exception.h"

namespace ops {
namespace {

// The trailing space belongs to the scheme, so the secret starts right after these 7 characters.
constexpr std::string_view kScheme = "bearer ";

[[noreturn]] void Refuse(web::Response& response, const char* error) {
  response.SetHeader("WWW-Authenticate", "Bearer");
  throw web::HttpException(401, error);
}

// The bearer secret of the request's "Authorization" header, refused unless it is `secret`.
void CheckSecret(const web::Request& request, web::Response& response, const std::string& secret) {
  const std::string header = request.Header("authorization");
  const std::string_view value = text::Trim(header);
  // The length is tested first: 7 characters or fewer leave no room for a secret after the scheme.
  if (value.size() <= kScheme.size() || !text::EqualsIgnoreCase(value.substr(0, kScheme.size()), kScheme)) {
    Refuse(response, "Token não informado");
  }
  if (!jwt::SecretEquals(text::Trim(value.substr(kScheme.size())), secret)) Refuse(response, "Token inválido");
}

}  // namespace

std::optional<std::string> MetricsToken(const settings::Reader& reader) {
  std::optional<std::string> token = reader.Text("QUORVANE_METRICS_TOKEN");
  // An empty setting counts as unset, so an empty text never becomes the secret to compare with.
  if (!token || token->empty()) return std::nullopt;
  return token;
}

void MetricsController::Registry(web::App& app, std::string_view name, metrics::Registry& registry,
                                 const db::ConnectionManager& connections, std::string secret) {
  app.Get(GenericControllerUtils::NormalizePath(name),
          [&registry, &connections, secret = std::move(secret)](web::Request& request, web::Response& response) {
            CheckSecret(request, response, secret);
            std::vector<std::pair<std::string, std::size_t>> in_use;
            for (const auto& [definition, stats] : connections.AllStats())
              in_use.emplace_back(definition, stats.in_use);
            // Set just before the text is rendered, so the answer carries the usage read for this
            // request.
            registry.SetPoolsInUse(in_use);
            response.Send(registry.Text()).SetHeader("Content-Type", metrics::kTextContentType);
          });
}

}  // namespace ops
