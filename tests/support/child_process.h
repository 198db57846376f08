// A child process for tests: started with posix_spawn, its stderr captured into a string that tests can read
// and wait on, killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

class ChildProcess {
 public:
  // argv[0] is the program's path. environment adds to (or replaces in) this process's environment.
  ChildProcess(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& environment = {});
  ~ChildProcess();  // SIGKILL when still running, then reaps it

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  std::string Stderr() const;
  // Waits until the captured stderr contains text; false when the deadline passes or the child closed stderr
  // without writing it.
  bool WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) const;
  // Waits for a whole stderr line that contains text and returns it without its newline.
  std::optional<std::string> WaitForLine(std::string_view text, std::chrono::milliseconds timeout) const;

  void Signal(int number) const;
  // The exit code once the child has ended (128 + the signal when a signal ended it); nothing on time-out.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  bool Running();

 private:
  void ReadStderr(std::stop_token stop);
  bool Reap(int options);
  std::optional<std::string> FindLine(std::string_view text) const;  // mutex_ held

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  int stderr_fd_ = -1;
  int wake_fds_[2] = {-1, -1};

  mutable std::mutex mutex_;
  mutable std::condition_variable output_;
  std::string stderr_;
  bool stderr_closed_ = false;
  std::jthread reader_;
};

}  // namespace e2e
