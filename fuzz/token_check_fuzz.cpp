// Fuzzed tokens through the token check (web::Jwt) and, when a request passes, the service context built from it
// (user, bloqueios, type). The key is made for the run. The first byte of an input holds flags, the rest is
// "authorization<LF>cookie": the Authorization header (absent when empty) and the "_token" cookie (absent when
// empty). With the sign flag the authorization part is not a token but claims, signed here with the run's key and
// then optionally tampered with at one byte, so fuzzed claims reach the context under a valid signature.
//
// Rules: a refusal answers 400, 401 or 403; a request passes with claims only when its token was signed here and
// left intact; building the context may refuse the claims (an error the pipeline answers) but never crash.
#include <cstdint>
#include <random>
#include <string>

#include "api/answers.h"
#include "fuzz/fuzz_check.h"
#include "platform/clock/clock.h"
#include "platform/jwt/token.h"
#include "platform/web/app.h"
#include "platform/web/jwt_middleware.h"
#include "platform/web/origin_policy.h"

namespace {

constexpr std::uint8_t kPost = 1;           // a write, so the origin rule of cookies applies
constexpr std::uint8_t kSign = 2;           // the authorization part is claims to sign
constexpr std::uint8_t kTamper = 4;         // after signing, change one byte (position and value from the input)
constexpr std::uint8_t kOrigin = 8;         // an allowed Origin header
constexpr std::uint8_t kSignInCookie = 16;  // the signed token goes in the cookie instead of the header

struct Pipeline {
  std::string key;
  clocks::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  web::App app;
};

Pipeline* pipeline = nullptr;

std::string NewKey() {
  std::random_device random;
  std::string key;
  for (int i = 0; i < 32; ++i)
    key += "0123456789abcdef"[random() % 16];
  return key;
}

// The context a route handler builds, read the way services read it.
void UseContext(web::Request& request, web::Response& response) {
  const auto context = api::ContextOf(request);
  std::size_t total = context->Authorization().size() + context->Bloqueios().size();
  total += context->LoggedUser().size();
  if (context->Payload() == nullptr && request.Session() != nullptr) fuzz::Die("the context lost the claims");
  response.SetStatus(total > 0 ? 200 : 204);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pipeline = new Pipeline;
  pipeline->key = NewKey();
  const auto origins = std::make_shared<const web::OriginPolicy>(web::OriginPolicy::FromList("https://app.example"));
  pipeline->app.SetPrefix("/quorvane/api");
  pipeline->app.Use(web::Jwt({.auth_url = "http://auth.example/api/auth/",
                              .skip_routes = {"/quorvane/api/ping"},
                              .key = pipeline->key,
                              .origins = origins,
                              .clock = &pipeline->clock}));
  pipeline->app.Get("probe", UseContext);
  pipeline->app.Post("probe", UseContext);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = text.find('\n');
  std::string authorization = text.substr(0, split);
  std::string cookie = split == std::string::npos ? std::string() : text.substr(split + 1);

  bool signed_intact = false;
  if (flags & kSign) {
    const auto claims = nlohmann::json::parse(authorization, nullptr, false);
    if (!claims.is_object()) return 0;
    std::string token = jwt::Sign(jwt::Algorithm::kHs256, claims, pipeline->key);
    signed_intact = true;
    if ((flags & kTamper) && !cookie.empty()) {
      // The cookie part says where and what: its first byte picks the position, its second the new value.
      const std::size_t at = static_cast<unsigned char>(cookie[0]) % token.size();
      const char value = cookie.size() > 1 ? cookie[1] : 'A';
      signed_intact = token[at] == value;
      token[at] = value;
      cookie.clear();
    }
    if (flags & kSignInCookie) {
      cookie = token;
      authorization.clear();
    } else {
      authorization = "Bearer " + token;
    }
  }

  std::vector<std::pair<std::string, std::string>> headers;
  if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
  if (!cookie.empty()) headers.emplace_back("Cookie", "_token=" + cookie);
  if (flags & kOrigin) headers.emplace_back("Origin", "https://app.example");
  web::Request request({flags & kPost ? "POST" : "GET", "/quorvane/api/probe", "HTTP/1.1", headers, "", "::1"});
  web::Response response;
  try {
    pipeline->app.Handle(request, response);
  } catch (const web::Interrupted&) {
    const int status = response.Status();
    if (status != 400 && status != 401 && status != 403) fuzz::Die("a refusal answered " + std::to_string(status));
    return 0;
  } catch (const std::exception&) {
    // Claims the context cannot use: the error middleware answers them.
  }
  if (request.Session() != nullptr && !signed_intact) fuzz::Die("a token not signed with the run's key passed");
  return 0;
}
