// The command line of quorvane-dev-auth:
//   token --user NAME [--name N] [--type T] [--ttl S] [--alg HS256|HS384|HS512]
//   serve --listen HOST:PORT
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tokens.h"

namespace devauth {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kUsage =
    "usage: quorvane-dev-auth token --user NAME [--name N] [--type T] [--ttl SECONDS] [--alg HS256|HS384|HS512]\n"
    "       quorvane-dev-auth serve --listen HOST:PORT\n";

struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;
};

// The arguments after "token". Throws UsageError.
UserTokenOptions ParseTokenArguments(std::span<const std::string_view> args);
// The arguments after "serve". Throws UsageError.
ListenAddress ParseServeArguments(std::span<const std::string_view> args);

}  // namespace devauth
