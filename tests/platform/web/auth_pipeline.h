// The service's pipeline up to authentication, in process: the JSON and error middlewares, CORS, the token check and
// the read-only user's, with probe routes that answer the session the request arrived with.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/jwt/token.h"
#include "platform/web/app.h"
#include "platform/web/cors.h"
#include "platform/web/jwt_middleware.h"
#include "support/token_minter.h"

namespace host_test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Answer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case

  bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
  nlohmann::json Json() const { return nlohmann::json::parse(body); }
  // The probe's answer: the session the request arrived with, null without one.
  nlohmann::json Session() const { return Json().at("session"); }
};

inline constexpr char kAllowedOrigin[] = "https://app.example";
inline constexpr char kRefusedOrigin[] = "https://outro.example";
// A user whose tokens may only read.
inline constexpr char kReadOnlyUser[] = "leitor";

class AuthPipeline {
 public:
  // Allows kAllowedOrigin unless another policy is given.
  explicit AuthPipeline(std::shared_ptr<const web::OriginPolicy> origins =
                            std::make_shared<const web::OriginPolicy>(web::OriginPolicy::FromList(kAllowedOrigin)));

  // A token for `user` under the pipeline's key, issued 10 s ago and valid for an hour.
  std::string Token(const std::string& user, jwt::Algorithm algorithm = jwt::Algorithm::kHs256) const;
  // These claims signed under the pipeline's key.
  std::string Sign(const nlohmann::json& claims, jwt::Algorithm algorithm = jwt::Algorithm::kHs256) const;
  // Seconds since 1970 on the pipeline's clock.
  long long Now() const;

  Answer Serve(const std::string& method, const std::string& target, Headers headers = {}) const;

  const std::string& Key() const { return key_; }

 private:
  std::string key_ = e2e::NewTokenKey();
  clocks::ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  web::App app_;
};

// The "_token" cookie as the authentication service writes it: the URL-encoded JSON object.
std::string CookieObject(const nlohmann::json& members);

}  // namespace host_test
