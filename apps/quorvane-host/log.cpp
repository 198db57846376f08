/*
 * Builds the complete line in memory before handing it to stderr; the loop goes round again only
 * after a partial write, resuming behind the bytes already taken.
 */
#include "quorvane-host/log.h"

#include <unistd.h>

#include <string>

namespace webhost {

void LogLine(std::string_view program, std::string_view text) {
  std::string line;
  line.reserve(program.size() + text.size() + 3);
  line.append(program).append(": ").append(text).push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written <= 0) return;  // nowhere left to report to
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace webhost
