/*
 * Makes random signing keys, and minters that sign one-hour tokens with them.
 */
#include "support/token_minter.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/jwt/token.h"

namespace e2e {

std::string NewTokenKey() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device random;
  std::string key(63, '0');
  for (char& digit : key)
    digit = kDigits[random() % 16];
  return key;
}

TokenMinter MinterFor(std::string key) {
  // The lambda owns its key, so it does not depend on the caller's string. The clock is read on
  // each call, so a token minted late still gets its full 3600 seconds.
  return [key = std::move(key)](const std::string& user) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return jwt::Sign(jwt::Algorithm::kHs256, {{"user", user}, {"iat", now}, {"exp", now + 3600}}, key);
  };
}

}  // namespace e2e
