// Dated lines for events that happen outside any request (background failures), in the module's logs folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace ops {

class ApplicationLog {
 public:
  static constexpr std::string_view kDefaultFile = "log.txt";

  // Writes into folder (created with its parents when missing) with the time of clock.
  ApplicationLog(std::string folder, const clocks::Clock& clock);

  // Appends "dd/mm/yyyy hh:nn:ss: message" and CR LF to the file, UTF-8. Lines of concurrent writers never mix
  // or get lost. Throws std::runtime_error (or std::filesystem_error) when the folder or file cannot be written.
  void Write(std::string_view message, std::string_view file_name = kDefaultFile) const;
  // Write to the default file for background work, which has nobody to throw to: a line that cannot be written goes
  // to stderr with the reason, so it is never lost silently.
  void WriteOrStderr(std::string_view message) const noexcept;

  // The module's log ("logs/" of the module folder, or QUORVANE_LOG_DIR) at the real time.
  static void DoLog(std::string_view message);
  // DoLog for start-up and background work, which have nobody to throw to: as WriteOrStderr.
  static void DoLogOrStderr(std::string_view message) noexcept;
  static void DoLog(std::string_view message, std::string_view file_name);

 private:
  std::string folder_;
  const clocks::Clock* clock_;
};

}  // namespace ops
