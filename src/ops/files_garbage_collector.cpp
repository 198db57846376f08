/*
 * Deletes old files from a list of folders on a periodic background task. Start resolves the
 * folders into swept_ and starts the task, whose steps call RunOnce, and that runs
 * DeleteExpiredFiles on one folder after another. Start and Stop take the same mutex, which guards
 * running_.
 */
#include "ops/files_garbage_collector.h"

#include <exception>
#include <filesystem>

#include "ops/io_utils.h"

namespace ops {

FilesGarbageCollector::FilesGarbageCollector(FolderSource folders, const clocks::Clock& clock, ApplicationLog log)
    : folders_(std::move(folders)),
      clock_(&clock),
      log_(std::move(log)),
      task_(
          kPeriod, [this] { RunOnce(swept_); }, clocks::PeriodicTask::FirstStep::kAtStart) {}

FilesGarbageCollector::~FilesGarbageCollector() {
  Stop();
}

FilesGarbageCollector FilesGarbageCollector::ForModule() {
  // The object is built directly in the caller's storage. The task's lambda holds this, so the
  // collector must never change its address.
  return FilesGarbageCollector(
      [] {
        return std::vector<std::string>{IOUtils::GetApplicationTempDirectory(true),
                                        IOUtils::GetApplicationLogDirectory(true)};
      },
      clocks::RealClock(), ApplicationLog(IOUtils::GetApplicationLogDirectory(false), clocks::RealClock()));
}

void FilesGarbageCollector::Start() {
  std::lock_guard lock(control_mutex_);
  if (running_) return;
  try {
    swept_ = folders_();
  } catch (const std::exception& error) {
    // running_ stays false here, so a later Start tries to resolve the folders again.
    LogFailure(error.what());
    return;
  }
  running_ = true;
  task_.Start();
}

void FilesGarbageCollector::Stop() {
  // The lock is held while the task stops, so a concurrent Start waits until the last sweep is
  // over. The steps do not take this mutex and cannot block the stop.
  std::lock_guard lock(control_mutex_);
  task_.Stop();
  running_ = false;
}

void FilesGarbageCollector::RunOnce(const std::vector<std::string>& folders) const {
  try {
    for (const auto& folder : folders)
      DeleteExpiredFiles(folder, clock_->Now());
  } catch (const std::exception& error) {
    LogFailure(error.what());
  }
}

void FilesGarbageCollector::DeleteExpiredFiles(const std::string& folder, std::chrono::system_clock::time_point now) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    if (entry.is_directory(error)) continue;
    const auto modified = entry.last_write_time(error);
    // A file dated 47 hours ago stays; one dated 49 hours ago, or 49 hours ahead, falls through to
    // the removal, as does one whose time gave an error.
    if (!error && std::chrono::abs(now - std::chrono::file_clock::to_sys(modified)) < kMaxAge) continue;
    std::filesystem::remove(entry.path(), error);
  }
}

void FilesGarbageCollector::LogFailure(std::string_view message) const {
  // The log is the only place a failure can go; if it cannot be written either, the task just goes on.
  try {
    log_.Write(message, kLogFile);
  } catch (const std::exception&) {
  }
}

}  // namespace ops
