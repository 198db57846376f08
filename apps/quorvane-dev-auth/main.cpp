// A development stand-in for the platform's authentication service: it mints user tokens on the command line
// and grants anonymous tokens over HTTP, signed with the same key the service verifies with.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "anonymous_handler.h"
#include "command_line.h"
#include "platform/jwt/token_key.h"
#include "platform/settings/reader.h"
#include "quorvane-host/http_server.h"
#include "quorvane-host/stop_signals.h"
#include "tokens.h"

namespace {

constexpr int kUsageExit = 2;

std::string RequireKey() {
  auto key = jwt::ReadTokenKey(settings::Reader::Process());
  if (!key) throw std::runtime_error("QUORVANE_TOKEN_KEY (or QUORVANE_TOKEN_KEY_FILE) is not set");
  return *std::move(key);
}

int Token(std::span<const std::string_view> args) {
  const devauth::UserTokenOptions options = devauth::ParseTokenArguments(args);
  std::cout << devauth::UserToken(options, RequireKey(), clocks::RealClock()) << '\n';
  return 0;
}

// Serves until SIGTERM or SIGINT, then stops the server and returns.
int Serve(std::span<const std::string_view> args, webhost::StopSignals& signals) {
  const devauth::ListenAddress address = devauth::ParseServeArguments(args);
  const std::string key = RequireKey();
  webhost::ServerOptions options;
  options.name = "quorvane-dev-auth";
  options.threads = 2;
  webhost::HttpServer server(devauth::AnonymousHandler(key, clocks::RealClock()), options);
  server.Start(address.host, address.port);
  std::cerr << "quorvane-dev-auth: listening on " << server.Address() << std::endl;
  signals.Wait();
  std::cerr << "quorvane-dev-auth: stopping" << std::endl;
  return server.Stop() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "token") return Token(std::span(args).subspan(1));
    if (!args.empty() && args[0] == "serve") {
      webhost::StopSignals signals;  // at once, so a stop that comes during start-up is kept, not fatal
      return Serve(std::span(args).subspan(1), signals);
    }
    throw devauth::UsageError(args.empty() ? "no command" : "unknown command " + std::string(args[0]));
  } catch (const devauth::UsageError& e) {
    std::cerr << "quorvane-dev-auth: " << e.what() << '\n' << devauth::kUsage;
    return kUsageExit;
  } catch (const std::exception& e) {
    std::cerr << "quorvane-dev-auth: " << e.what() << '\n';
    return 1;
  }
}
