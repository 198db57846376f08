#include "platform/web/jwt_middleware.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/jwt/claims.h"
#include "platform/jwt/token.h"
#include "platform/text/text.h"
#include "platform/web/http_exception.h"

namespace web {
namespace {

[[noreturn]] void Refuse(web::Response& response, int status, std::string_view error) {
  response.SetStatus(status).SetContent(nlohmann::ordered_json{{"error", error}});
  throw web::Interrupted();
}

bool IsWrite(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

struct FoundToken {
  std::string token;         // without the scheme word; empty when the request carries none
  bool from_cookie = false;  // browsers add the cookie by themselves, also to requests another site triggers
  bool invalid = false;      // a cookie object without the member this path needs
};

// The "Authorization" header, or without it the cookie "_token": the URL-encoded JSON object the authentication
// service writes ("refresh_key" on refresh paths, "access_key" elsewhere), or the token itself.
FoundToken FindToken(const web::Request& request, std::string_view path, bool skip) {
  FoundToken found;
  std::string text(text::Trim(request.Header("authorization")));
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
        } else if (!skip) {
          found.invalid = true;
        }
      } else {
        text = "bearer " + decoded;
      }
    }
  }
  // The scheme word has six letters ("Bearer"); whatever they are, the token follows them. A cookie may bring any
  // byte: spaces, tabs and line breaks around the token are dropped, another control character makes it invalid.
  if (text.size() > 6) found.token = text::Trim(std::string_view(text).substr(6), " \t\r\n");
  return found;
}

// The page a browser says the request comes from: "Origin", or without it "Referer". A request that states none
// did not come from a browser page.
bool FromAllowedPage(const web::Request& request, const OriginPolicy& origins) {
  if (const std::string origin = request.Header("origin"); !origin.empty()) return origins.Allows(origin);
  const std::string referer = request.Header("referer");
  return referer.empty() || origins.AllowsPage(referer);
}

// The claims of a token whose signature and time rules hold. Elsewhere than on a skip route a token that fails is
// refused; on a skip route it only brings no claims.
std::optional<nlohmann::json> VerifiedClaims(const std::string& token, const JwtSettings& settings, bool skip,
                                             web::Response& response) {
  try {
    jwt::Token verified = jwt::Verify(token, settings.key);
    jwt::CheckClaims(verified.claims, *settings.clock);
    return std::move(verified.claims);
  } catch (const jwt::ClaimsError&) {
    if (!skip) Refuse(response, 403, "Token expired");
  } catch (const jwt::TokenError&) {
    if (!skip) Refuse(response, 400, "Token inválido");
  }
  return std::nullopt;
}

}  // namespace

bool MatchesSkipRoute(std::string_view path, std::string_view route) {
  const auto have = SplitPath(path);
  const auto want = SplitPath(route);
  if (have.size() != want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    const bool any = !want[i].empty() && want[i].front() == ':';
    if (any ? have[i].empty() : !text::EqualsIgnoreCase(have[i], want[i])) return false;
  }
  return true;
}

web::Middleware Jwt(JwtSettings settings) {
  return [settings = std::move(settings)](web::Request& request, web::Response& response, const web::Next& next) {
    std::string_view path = text::Trim(request.PathInfo());
    if (path.empty()) path = "/";
    const bool skip = std::any_of(settings.skip_routes.begin(), settings.skip_routes.end(),
                                  [path](const std::string& route) { return MatchesSkipRoute(path, route); });
    const FoundToken found = FindToken(request, path, skip);
    if (found.invalid) Refuse(response, 400, "Token inválido");
    if (found.token.empty()) {
      if (!skip) Refuse(response, 401, "Token não informado");
      next();
      return;
    }
    // Another site can make the browser send a write with the user's cookie, but not with a header of its choosing.
    if (found.from_cookie && IsWrite(request.Method()) && !FromAllowedPage(request, *settings.origins)) {
      Refuse(response, 403, "Origem não permitida");
    }
    if (auto claims = VerifiedClaims(found.token, settings, skip, response)) {
      request.SetSession(nlohmann::ordered_json(std::move(*claims)));
    }
    next();
  };
}

web::Middleware ReadOnlyUser(std::string user, std::string message) {
  return [user = std::move(user), message = std::move(message)](web::Request& request, web::Response& response,
                                                                const web::Next& next) {
    const nlohmann::ordered_json* session = request.Session();
    if (session != nullptr && IsWrite(request.Method())) {
      const auto claim = session->find("user");
      if (claim != session->end() && claim->is_string() && claim->get_ref<const std::string&>() == user) {
        Refuse(response, 403, message);
      }
    }
    next();
  };
}

}  // namespace web
