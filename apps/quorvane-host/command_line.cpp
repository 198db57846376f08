/*
 * Walks the arguments once, left to right, writing values into settings that start from their
 * defaults. The first problem ends the walk and is returned as text, not thrown. Required flags
 * are checked only after the walk, so their order does not matter.
 */
#include "quorvane-host/command_line.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace webhost {

namespace {

template <class Number>
bool ParseNumber(std::string_view text, Number minimum, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The type sets the upper bound: "65536" does not fit a 16-bit port and comes back as an error.
  // Trailing characters leave end short of the text.
  return error == std::errc() && end == text.data() + text.size() && number >= minimum;
}

// HOST:PORT, with an IPv6 host in brackets: [::1]:8316.
bool ParseListen(std::string_view text, HostSettings& settings) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    // Three characters is the least that leaves something between the brackets, so "[]" is
    // refused.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  settings.listen_host = host;
  return ParseNumber<std::uint16_t>(text.substr(colon + 1), 0, settings.listen_port);
}

}  // namespace

std::variant<HostSettings, ShowUsage, std::string> ParseCommandLine(int argc, const char* const* argv) {
  HostSettings settings;
  bool has_module = false;
  bool has_listen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    // Help ends the walk at once, but only in flag position and if nothing before it was wrong.
    if (flag == "--help" || flag == "-h") return ShowUsage{};
    if (i + 1 == argc) return "missing value after " + std::string(flag);
    const std::string_view value = argv[++i];
    bool ok = true;
    if (flag == "--module") {
      settings.module = value;
      // A repeated flag overwrites the earlier value, and one bad value fails the whole command
      // line.
      has_module = ok = !value.empty();
    } else if (flag == "--listen") {
      has_listen = ok = ParseListen(value, settings);
    } else if (flag == "--threads") {
      ok = ParseNumber<std::size_t>(value, 1, settings.threads) && settings.threads <= 1024;
    } else if (flag == "--max-body") {
      ok = ParseNumber<std::size_t>(value, 0, settings.max_body);
    } else if (flag == "--drain-seconds") {
      std::uint32_t seconds = 0;
      ok = ParseNumber<std::uint32_t>(value, 0, seconds);
      // The count is parsed as 32 bits and then widened into the duration, so negative drains
      // cannot get in.
      settings.drain = std::chrono::seconds{seconds};
    } else {
      return "unknown flag " + std::string(flag);
    }
    if (!ok) return "bad value for " + std::string(flag) + ": " + std::string(value);
  }
  if (!has_module) return "--module is required";
  if (!has_listen) return "--listen is required";
  return settings;
}

}  // namespace webhost
