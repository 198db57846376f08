// Tokens for tests, signed with a key made for the test run: the same key goes to the service as
// QUORVANE_TOKEN_KEY, so no secret of any deployment is ever in the tests.
#pragma once

#include <functional>
#include <string>

namespace e2e {

// Turns a user name into a signed token the module accepts.
using TokenMinter = std::function<std::string(const std::string& user)>;

// 63 random hexadecimal digits, the form of the platform's keys.
std::string NewTokenKey();

// HS256 tokens for `user` under `key` with "user", "iat" now and "exp" an hour later, on the real clock.
TokenMinter MinterFor(std::string key);

}  // namespace e2e
