// Housekeeping of the module's "temp" and "logs" folders: files 48 hours old or more (either way from now)
// are deleted, one sweep at start and one every five minutes, on a thread of its own.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ops/application_log.h"
#include "platform/clock/clock.h"
#include "platform/clock/periodic_task.h"

namespace ops {

class FilesGarbageCollector {
 public:
  static constexpr std::string_view kLogFile = "log-file-garbage-collector.txt";
  static constexpr std::chrono::minutes kPeriod{5};
  static constexpr std::chrono::hours kMaxAge{48};

  // Gives the folders to sweep when the task starts; it may create them and may throw.
  using FolderSource = std::function<std::vector<std::string>()>;

  // Failures are written to kLogFile of log.
  FilesGarbageCollector(FolderSource folders, const clocks::Clock& clock, ApplicationLog log);
  FilesGarbageCollector(const FilesGarbageCollector&) = delete;
  FilesGarbageCollector& operator=(const FilesGarbageCollector&) = delete;
  ~FilesGarbageCollector();

  // The module's housekeeping: "temp/" and "logs/" of the module (created at start), the real clock, the
  // module's log.
  static FilesGarbageCollector ForModule();

  // Starts the task unless it runs: the folders are resolved (a failure is logged and the task does not start),
  // the first sweep follows at once on the task's thread, then one every kPeriod.
  void Start();
  // Wakes the task, lets a sweep in progress finish and joins the thread. Start may follow.
  void Stop();

  // One turn of the task: the folders in order; a failure ends the turn and is logged, never thrown.
  void RunOnce(const std::vector<std::string>& folders) const;

  // Deletes the files (not folders, not their content) directly in folder whose modification time lies kMaxAge
  // or more from now, before or after, or cannot be read. Failed deletions are ignored; a folder that cannot be
  // listed throws std::filesystem_error.
  static void DeleteExpiredFiles(const std::string& folder, std::chrono::system_clock::time_point now);

 private:
  void LogFailure(std::string_view message) const;

  FolderSource folders_;
  const clocks::Clock* clock_;
  ApplicationLog log_;
  std::mutex control_mutex_;  // Start and Stop may come from different threads
  bool running_ = false;
  std::vector<std::string> swept_;  // resolved by Start while the task does not run, read by its steps
  clocks::PeriodicTask task_;       // last: its steps read the members above
};

}  // namespace ops
