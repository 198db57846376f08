#include "host/jwt_middleware.h"

#include <nlohmann/json.hpp>

#include "platform/jwt/claims.h"
#include "platform/jwt/token.h"
#include "platform/web/http_exception.h"
#include "platform/web/text.h"

namespace host {
namespace {

[[noreturn]] void Refuse(web::Response& response, int status, const char* error) {
  response.SetStatus(status).SetContent(nlohmann::ordered_json{{"error", error}});
  throw web::Interrupted();
}

bool IsWrite(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Where the token came from and what it said.
struct Found {
  std::string token;
  bool from_cookie = false;
  bool invalid = false;
};

Found FindToken(const web::Request& request, std::string_view path, bool skip) {
  Found found;
  std::string text(web::TrimBlanks(request.Header("authorization")));
  if (text.empty()) {
    const std::string cookie = request.Cookie("_token");
    if (!cookie.empty()) {
      found.from_cookie = true;
      const std::string decoded = web::UrlDecode(cookie, false);
      const auto json = nlohmann::json::parse(decoded, nullptr, false);
      if (json.is_object()) {
        const char* member = path.find("refresh") != std::string_view::npos ? "refresh_key" : "access_key";
        const auto it = json.find(member);
        if (it != json.end() && it->is_string()) {
          text = "bearer " + it->get<std::string>();
        } else if (skip) {
          text = "bearer ";
        } else {
          found.invalid = true;
        }
      } else {
        text = "bearer " + decoded;
      }
    }
  }
  // The scheme word is six characters ("Bearer"); whatever they are, the token follows them.
  if (text.size() > 6) found.token = std::string(web::TrimBlanks(std::string_view(text).substr(6)));
  return found;
}

// The origin a browser states for the request: "Origin", or without it the origin of "Referer".
std::optional<std::string> StatedOrigin(const web::Request& request) {
  const std::string origin = request.Header("origin");
  if (!origin.empty()) return origin;
  const std::string referer = request.Header("referer");
  if (referer.empty()) return std::nullopt;
  return OriginOf(referer).value_or(referer);
}

}  // namespace

bool MatchesSkipRoute(std::string_view path, std::string_view route) {
  const auto have = web::SplitPath(path);
  const auto want = web::SplitPath(route);
  if (have.size() != want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (!want[i].empty() && want[i].front() == ':') {
      if (have[i].empty()) return false;
    } else if (!web::EqualsIgnoreCase(have[i], want[i])) {
      return false;
    }
  }
  return true;
}

web::Middleware Jwt(JwtSettings settings) {
  return [settings = std::move(settings)](web::Request& request, web::Response& response, const web::Next& next) {
    std::string_view path = web::TrimBlanks(request.PathInfo());
    if (path.empty()) path = "/";
    const bool skip = std::any_of(settings.skip_routes.begin(), settings.skip_routes.end(),
                                  [path](const std::string& route) { return MatchesSkipRoute(path, route); });
    const Found found = FindToken(request, path, skip);
    if (found.invalid) Refuse(response, 400, "Token inválido");

    std::optional<jwt::Token> verified;
    if (!found.token.empty()) {
      try {
        verified = jwt::Verify(found.token, settings.key);
        jwt::CheckClaims(verified->claims, *settings.clock);
      } catch (const jwt::ClaimsError&) {
        if (!skip) Refuse(response, 403, "Token expired");
        verified.reset();
      } catch (const jwt::TokenError&) {
        if (!skip) Refuse(response, 400, "Token inválido");
        verified.reset();
      }
    } else if (!skip) {
      Refuse(response, 401, "Token não informado");
    }

    // A cookie travels with every request the browser makes, also those another site triggers: writes that carry
    // one must come from an allowed page.
    if (!skip && found.from_cookie && IsWrite(request.Method())) {
      const auto origin = StatedOrigin(request);
      if (origin && !settings.origins->Allows(*origin)) Refuse(response, 403, "Origem não permitida");
    }

    // On a skip route too, only claims that verify are handed on.
    if (verified) request.SetSession(nlohmann::ordered_json(verified->claims));
    next();
  };
}

}  // namespace host
