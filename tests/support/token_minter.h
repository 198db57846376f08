#pragma once

#include <functional>
#include <string>

namespace e2e {

// Turns a user name into a signed token the module accepts. The token code lives with the token library;
// tests that need tokens set one on HostOptions::token_minter.
using TokenMinter = std::function<std::string(const std::string& user)>;

}  // namespace e2e
