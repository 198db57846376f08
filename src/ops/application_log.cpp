/*
 * Appends dated lines to a text file, opening and closing it for each line. The DoLog forms build
 * a temporary log for the module's folder and end in Write, while the OrStderr forms wrap the same
 * path and turn an exception into a line on stderr. Writers share one process-wide mutex.
 */
#include "ops/application_log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "ops/io_utils.h"
#include "platform/clock/format.h"

namespace ops {
namespace {

// A string_view need not end in a zero byte, so the format takes the length as a precision, which
// has to be an int.
void ToStderr(std::string_view message, const std::exception& error) noexcept {
  std::fprintf(stderr, "agendamento: %.*s (application log: %s)\n", static_cast<int>(message.size()), message.data(),
               error.what());
}

// One lock for every writer of the process: two logs may name the same file.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// The clock is kept by address and must outlive the log.
ApplicationLog::ApplicationLog(std::string folder, const clocks::Clock& clock)
    : folder_(std::move(folder)), clock_(&clock) {}

void ApplicationLog::Write(std::string_view message, std::string_view file_name) const {
  std::string line = clocks::FormatDateTime(clock_->Now());
  line.append(": ").append(message).append("\r\n");
  const std::filesystem::path path = std::filesystem::path(folder_) / file_name;
  std::lock_guard lock(WriteMutex());
  std::filesystem::create_directories(folder_);
  // Appending gives the same file as reading every line and writing them all back, without losing lines.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  // Closing flushes the buffer, so a full disk shows in the stream state tested next. Left to the
  // destructor, that failure would go unnoticed.
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot be written");
}

void ApplicationLog::WriteOrStderr(std::string_view message) const noexcept {
  try {
    Write(message);
  } catch (const std::exception& error) {
    ToStderr(message, error);
  }
}

void ApplicationLog::DoLogOrStderr(std::string_view message) noexcept {
  try {
    DoLog(message);
  } catch (const std::exception& error) {
    ToStderr(message, error);
  }
}

void ApplicationLog::DoLog(std::string_view message) {
  DoLog(message, kDefaultFile);
}

void ApplicationLog::DoLog(std::string_view message, std::string_view file_name) {
  ApplicationLog(IOUtils::GetApplicationLogDirectory(false), clocks::RealClock()).Write(message, file_name);
}

}  // namespace ops
