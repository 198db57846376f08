#include "framework/service_base_context.h"

#include <limits>

#include "params/value_conversion.h"
#include "platform/status/status.h"
#include "platform/text/text.h"

namespace framework {
namespace {

using Json = nlohmann::ordered_json;

// The access key of the cookie that anonymous access writes: a JSON object with "access_key" and "refresh_key".
// Anything that is not JSON, or a missing or null member, gives an empty text.
std::string AccessKeyFromCookie(const std::string& cookie) {
  if (cookie.empty()) return {};
  const Json document = Json::parse(cookie, nullptr, false);
  if (document.is_discarded()) return {};
  if (!document.is_object()) throw status::Error(status::Kind::kFailed, "Invalid class typecast");
  const auto key = document.find("access_key");
  if (key == document.end() || key->is_null()) return {};
  return key->is_string() ? key->get<std::string>() : key->dump();
}

std::string NormalizeScheme(std::string authorization) {
  if (text::ContainsIgnoreCase(authorization, "bearer")) return authorization;
  return "bearer " + authorization;
}

std::string TextValue(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

constexpr const char* kInvalidToken = "Token inválido";

// The claim "type" as an integer: absent or null is 0.
int TokenType(const Json& payload) {
  const auto type = payload.find("type");
  if (type == payload.end() || type->is_null()) return 0;
  return IntegerClaim(*type);
}

// A signed token whose claims have other types than the platform issues is refused as a whole, before any of them
// is used: texts where texts go, an array of blocks, a whole number as the token type.
void CheckClaimTypes(const Json& payload) {
  const auto invalid = [] { throw status::Invalid(kInvalidToken); };
  if (!payload.is_object()) invalid();
  for (const char* name : {"user", "name", "x-hostip", "x-hostname", "x-hostusername"}) {
    const auto claim = payload.find(name);
    if (claim != payload.end() && !claim->is_null() && !claim->is_string()) invalid();
  }
  if (const auto bloqueios = payload.find("bloqueios");
      bloqueios != payload.end() && !bloqueios->is_null() && !bloqueios->is_array()) {
    invalid();
  }
  try {
    TokenType(payload);
  } catch (const params::ConversionError&) {
    invalid();
  }
}

}  // namespace

int IntegerClaim(const Json& claim) {
  return static_cast<int>(
      params::ParseInteger(TextValue(claim), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::shared_ptr<ServiceBaseContext> ServiceBaseContext::New(RequestData request) {
  return std::make_shared<ServiceBaseContext>(std::move(request));
}

ServiceBaseContext::ServiceBaseContext(RequestData request)
    : query_params_(std::move(request.query_params)), headers_(std::move(request.headers)) {
  if (const auto header = headers_.find("authorization"); header != headers_.end()) authorization_ = header->second;
  if (text::IsBlank(authorization_)) authorization_ = AccessKeyFromCookie(request.token_cookie);
  authorization_ = NormalizeScheme(std::move(authorization_));
  if (!request.claims) return;
  CheckClaimTypes(*request.claims);
  payload_ = std::move(request.claims);
  if (const auto bloqueios = payload_->find("bloqueios"); bloqueios != payload_->end() && !bloqueios->is_null()) {
    for (const auto& bloqueio : bloqueios->get<Json::array_t>())
      bloqueios_.push_back(TextValue(bloqueio));
  }
}

std::string ServiceBaseContext::LoggedUser() const {
  if (!text::IsBlank(logged_user_)) return logged_user_;
  if (!payload_) return "undefined";
  if (TokenType(*payload_) == 2) {
    if (const auto username = headers_.find("x-username"); username != headers_.end()) return username->second;
  }
  return TokenUser();
}

std::string ServiceBaseContext::TokenUser() const {
  // Writes are signed with the user's name; a token without one names nobody.
  if (!payload_) throw status::Invalid(kInvalidToken);
  const auto user = payload_->find("user");
  if (user == payload_->end() || !user->is_string() || text::IsBlank(user->get_ref<const std::string&>())) {
    throw status::Invalid(kInvalidToken);
  }
  return user->get<std::string>();
}

}  // namespace framework
