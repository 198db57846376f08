// A development stand-in for the platform's authentication service: it mints user tokens on the command line
// and grants anonymous tokens over HTTP, signed with the same key the service verifies with.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "platform/jwt/token_key.h"
#include "tokens.h"

namespace {

constexpr int kUsageExit = 2;

std::string RequireKey() {
  auto key = jwt::ReadTokenKey();
  if (!key) throw std::runtime_error("QUORVANE_TOKEN_KEY (or QUORVANE_TOKEN_KEY_FILE) is not set");
  return *std::move(key);
}

int Token(std::span<const std::string_view> args) {
  const devauth::UserTokenOptions options = devauth::ParseTokenArguments(args);
  std::cout << devauth::UserToken(options, RequireKey(), clocks::RealClock()) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "token") return Token(std::span(args).subspan(1));
    throw devauth::UsageError(args.empty() ? "no command" : "unknown command " + std::string(args[0]));
  } catch (const devauth::UsageError& e) {
    std::cerr << "quorvane-dev-auth: " << e.what() << '\n' << devauth::kUsage;
    return kUsageExit;
  } catch (const std::exception& e) {
    std::cerr << "quorvane-dev-auth: " << e.what() << '\n';
    return 1;
  }
}
