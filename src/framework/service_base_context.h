// What a service knows about its caller, frozen when the route handler builds it from what the web layer took from
// the request: the normalized authorization, a copy of the token claims and their blocks, the query parameters, the
// headers and the logged user.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// A claim read as an integer: a number, or a text that holds one, within int's range. Anything else raises
// params::ConversionError ("'x' is not a valid integer value").
int IntegerClaim(const nlohmann::ordered_json& claim);

// What a service may know of its request, as the web layer hands it over.
struct RequestData {
  std::map<std::string, std::string> query_params = {};  // keys as sent, values URL-decoded
  std::map<std::string, std::string> headers = {};       // names in lower case
  std::string token_cookie = {};                         // the "_token" cookie, URL-decoded; empty when absent
  std::optional<nlohmann::ordered_json> claims = {};     // the checked token's claims; none without a token
};

class ServiceBaseContext {
 public:
  // Shared by the route handler and the service it creates. Claims of another type than the platform issues ("user",
  // "name" and the "x-host..." claims not texts, "bloqueios" not an array, "type" not a whole number) raise
  // status::Invalid "Token inválido"; a token cookie holding JSON that is no object raises a status::Error of kind
  // kFailed "Invalid class typecast".
  static std::shared_ptr<ServiceBaseContext> New(RequestData request);

  explicit ServiceBaseContext(RequestData request);

  // The copy of the token claims, or nullptr when the request carried none.
  const nlohmann::ordered_json* Payload() const { return payload_ ? &*payload_ : nullptr; }
  const std::vector<std::string>& Bloqueios() const { return bloqueios_; }
  const std::map<std::string, std::string>& QueryParams() const { return query_params_; }
  const std::map<std::string, std::string>& Headers() const { return headers_; }

  // The name set explicitly when it is not blank; else "undefined" without claims; else, for a service token
  // (claim "type" 2), the "x-username" header when present; else TokenUser().
  std::string LoggedUser() const;
  // The token's own user, its claim "user", whatever the headers say. A request without one that is a text and not
  // blank raises status::Invalid "Token inválido".
  std::string TokenUser() const;
  ServiceBaseContext& LoggedUser(std::string value) {
    logged_user_ = std::move(value);
    return *this;
  }

  // Always carries a scheme: a value that does not mention "bearer" in any case gets "bearer " in front.
  const std::string& Authorization() const { return authorization_; }

 private:
  std::vector<std::string> bloqueios_;
  std::optional<nlohmann::ordered_json> payload_;
  std::map<std::string, std::string> query_params_;
  std::map<std::string, std::string> headers_;
  std::string authorization_;
  std::string logged_user_;
};

}  // namespace framework
