// The tokens the development stand-in for the authentication service hands out: user tokens for the command
// line and the anonymous cookie of GET /api/auth/anonymous, both signed with the shared token key.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/jwt/token.h"

namespace devauth {

struct UserTokenOptions {
  std::string user;                 // "user": the name the service logs as the acting user
  std::optional<std::string> name;  // "name": a display name
  std::optional<long long> type;    // "type": the kind of account (2 lets a trusted caller name the user)
  std::chrono::seconds ttl{3600};
  jwt::Algorithm algorithm = jwt::Algorithm::kHs256;
};

// A token with "user", the optional "name" and "type", "iat" now and "exp" now + ttl.
std::string UserToken(const UserTokenOptions& options, const std::string& key, const clocks::Clock& clock);

// The value of the Set-Cookie header that grants an anonymous token: "_token= ", the URL-encoded JSON object
// {"access_key": ..., "refresh_key": ...}, ";" and the attributes. `secure` chooses
// "Path=/; Secure; HttpOnly; SameSite=None"; otherwise "Path=/; SameSite=None" lets it travel over plain HTTP.
std::string AnonymousCookie(bool secure, const std::string& key, const clocks::Clock& clock);

}  // namespace devauth
