/*
 * Removes fetched files on background threads and gives the server process record its empty
 * answers. Schedule starts one thread per path, Run makes the timed attempts, and Stop ends them
 * all; the mutex guards the task list and the stopped flag.
 */
#include "framework/process_file.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>

namespace framework {

std::unique_ptr<ServerProcess> ServerProcess::New(db::Connection&, const std::string&) {
  return std::make_unique<ServerProcess>();
}

std::string ServerProcess::GetFilePath(std::int64_t) const {
  return {};
}

FileDeletionTasks& FileDeletionTasks::Instance() {
  static FileDeletionTasks instance(Timing{});
  return instance;
}

void FileDeletionTasks::Schedule(const std::filesystem::path& path) {
  if (path.empty()) return;
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  // Tasks that have ended are joined here, so the list holds only what may still run.
  std::erase_if(tasks_, [](const Task& task) { return task.done.load(); });
  // A list keeps its elements in place, so the reference to `done` that the thread holds stays
  // valid while other tasks come and go.
  Task& task = tasks_.emplace_back();
  task.thread = std::jthread([this, path, &done = task.done](const std::stop_token& stop) {
    Run(stop, path);
    done = true;
  });
}

void FileDeletionTasks::Run(const std::stop_token& stop, const std::filesystem::path& path) {
  std::mutex wait_mutex;
  std::condition_variable_any wake;
  std::unique_lock wait_lock(wait_mutex);
  auto delay = timing_.first_delay;
  for (int attempt = 0; attempt < timing_.attempts; ++attempt) {
    // The predicate never holds, so this returns false after a delay and after a stop alike; the
    // next line tells them apart.
    if (wake.wait_for(wait_lock, stop, delay, [] { return false; })) break;
    if (stop.stop_requested()) break;
    std::error_code error;
    std::filesystem::remove(path, error);
    // A file that is already gone sets no error, so it ends the task too.
    if (!error) break;
    delay = timing_.retry_delay;
  }
}

void FileDeletionTasks::Stop() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    tasks.swap(tasks_);
  }
  // jthread requests the stop, which wakes the wait, and joins.
  tasks.clear();
}

std::size_t FileDeletionTasks::Running() {
  std::lock_guard lock(mutex_);
  return std::count_if(tasks_.begin(), tasks_.end(), [](const Task& task) { return !task.done.load(); });
}

}  // namespace framework
