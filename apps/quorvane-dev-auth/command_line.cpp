/*
 * Turns argument lists into option structs in two steps: flags are first paired with their values
 * and their names checked, then each parser converts the values it finds. An absent optional flag
 * leaves the struct's default in place. Bad input leaves as UsageError, so a caller gets a
 * complete result or none. The flag map holds views into the caller's arguments, which must stay
 * alive during parsing.
 */
#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <string>

namespace devauth {
namespace {

// Flags and their values, each flag at most once and only from `known`.
std::map<std::string_view, std::string_view> Flags(std::span<const std::string_view> args,
                                                   std::initializer_list<std::string_view> known) {
  std::map<std::string_view, std::string_view> flags;
  // Steps over flag and value together, so a value is never read as a flag: "--user --name" makes
  // "--name" the user.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string_view flag = args[i];
    if (std::find(known.begin(), known.end(), flag) == known.end()) {
      throw UsageError("unknown argument " + std::string(flag));
    }
    if (i + 1 == args.size()) throw UsageError(std::string(flag) + " needs a value");
    // emplace keeps the existing entry and reports false, which is how a repeated flag is noticed.
    if (!flags.emplace(flag, args[i + 1]).second) throw UsageError(std::string(flag) + " given twice");
  }
  return flags;
}

long long Integer(std::string_view flag, std::string_view text, long long min, long long max) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "60s" yields 60 with end short
  // of the text and is refused. Empty text and values too large for long long come back as an
  // error code.
  if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    throw UsageError(std::string(flag) + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max));
  }
  return value;
}

}  // namespace

UserTokenOptions ParseTokenArguments(std::span<const std::string_view> args) {
  const auto flags = Flags(args, {"--user", "--name", "--type", "--ttl", "--alg"});
  UserTokenOptions options;
  const auto user = flags.find("--user");
  // An empty user is refused like a missing one, whereas an empty --name is accepted and stored.
  if (user == flags.end() || user->second.empty()) throw UsageError("--user is required");
  options.user = user->second;
  if (const auto it = flags.find("--name"); it != flags.end()) options.name = std::string(it->second);
  if (const auto it = flags.find("--type"); it != flags.end()) {
    options.type = Integer("--type", it->second, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  }
  if (const auto it = flags.find("--ttl"); it != flags.end()) {
    // Up to ten years, far from any overflow of "exp".
    options.ttl = std::chrono::seconds(Integer("--ttl", it->second, 1, 10LL * 366 * 24 * 3600));
  }
  if (const auto it = flags.find("--alg"); it != flags.end()) {
    const auto algorithm = jwt::ParseAlgorithm(it->second);
    if (!algorithm) throw UsageError("--alg must be HS256, HS384 or HS512");
    options.algorithm = *algorithm;
  }
  return options;
}

ListenAddress ParseServeArguments(std::span<const std::string_view> args) {
  const auto flags = Flags(args, {"--listen"});
  const auto listen = flags.find("--listen");
  if (listen == flags.end()) throw UsageError("--listen is required");
  const std::string_view address = listen->second;
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8301"
  // splits into "[::1]" and "8301".
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) throw UsageError("--listen needs HOST:PORT");
  std::string_view host = address.substr(0, colon);
  // "[::1]:8301": the brackets only keep the port apart from the address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The range check makes the narrowing cast lossless; an empty port, as in "localhost:", fails in
  // Integer.
  return {std::string(host), static_cast<std::uint16_t>(Integer("--listen port", address.substr(colon + 1), 0, 65535))};
}

}  // namespace devauth
