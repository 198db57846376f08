// Files that server processes produce for a user, and their removal once fetched.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/db/connection.h"

namespace framework {

// The record of server processes. This service runs none, so it records nothing: every process has no file.
class ServerProcess {
 public:
  // The record as `user_name` sees it on `connection`.
  static std::unique_ptr<ServerProcess> New(db::Connection& connection, const std::string& user_name);

  // The path of the file that process `id` produced; empty when there is none.
  std::string GetFilePath(std::int64_t id) const;
};

// Deletes fetched files in the background: after a first delay, then retrying after a shorter one, a bounded
// number of times. Stop wakes every task and joins it; the module calls it when it unloads.
class FileDeletionTasks {
 public:
  struct Timing {
    std::chrono::milliseconds first_delay{std::chrono::seconds(30)};
    std::chrono::milliseconds retry_delay{std::chrono::seconds(10)};
    int attempts = 6;
  };

  static FileDeletionTasks& Instance();
  explicit FileDeletionTasks(Timing timing) : timing_(timing) {}
  ~FileDeletionTasks() { Stop(); }
  FileDeletionTasks(const FileDeletionTasks&) = delete;
  FileDeletionTasks& operator=(const FileDeletionTasks&) = delete;

  // Starts a task for `path`; an empty path starts nothing, and neither does a stopped instance.
  void Schedule(const std::filesystem::path& path);
  // Ends every task (files not yet deleted stay) and refuses new ones.
  void Stop();
  // Tasks that have not ended yet.
  std::size_t Running();

 private:
  struct Task {
    std::atomic<bool> done{false};
    std::jthread thread;  // last: it stops and joins before `done` goes
  };
  void Run(const std::stop_token& stop, const std::filesystem::path& path);

  Timing timing_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::list<Task> tasks_;
};

}  // namespace framework
