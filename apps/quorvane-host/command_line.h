#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace webhost {

struct HostSettings {
  std::string module;
  std::string listen_host;
  std::uint16_t listen_port = 0;
  std::size_t threads = 16;
  std::size_t max_body = 16 * 1024 * 1024;
  std::chrono::seconds drain{10};
};

struct ShowUsage {};  // --help

// The flags of the executable; a std::string is what was wrong with them.
std::variant<HostSettings, ShowUsage, std::string> ParseCommandLine(int argc, const char* const* argv);

inline constexpr const char* kUsage =
    "usage: quorvane-host --module PATH --listen HOST:PORT [--threads N] [--max-body BYTES] [--drain-seconds S]";

}  // namespace webhost
