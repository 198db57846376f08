/*
 * Starts a program with its stderr on a pipe and collects that output on a reader thread. The
 * reader appends under the mutex and signals the condition variable, on which the waiting methods
 * sleep until their text appears, the pipe closes or time runs out. Exit is tracked separately:
 * the first successful waitpid stores the code, and later calls use the stored one. A second pipe
 * exists only to wake the reader when the object is destroyed.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace e2e {

namespace {

void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Keying by name leaves one entry per variable, so a value from the caller replaces the inherited
// one instead of standing beside it.
std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string_view::npos) variables[std::string(text.substr(0, equals))] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra)
    variables[name] = value;
  std::vector<std::string> merged;
  for (const auto& [name, value] : variables)
    merged.push_back(name + "=" + value);
  return merged;
}

// The pointers refer into the given strings, which must stay alive and unchanged until the spawn
// is done.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& environment) {
  int stderr_pipe[2];
  if (::pipe2(stderr_pipe, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  if (::pipe2(wake_fds_, O_CLOEXEC) != 0) {
    ::close(stderr_pipe[0]);
    ::close(stderr_pipe[1]);
    ThrowErrno("pipe2");
  }
  stderr_fd_ = stderr_pipe[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the new descriptor, so the child keeps its stderr while the
  // pipe's original descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, stderr_pipe[1], STDERR_FILENO);
  auto arguments = argv;
  auto variables = MergedEnvironment(environment);
  auto argument_pointers = Pointers(arguments);
  auto variable_pointers = Pointers(variables);
  const int spawned =
      ::posix_spawn(&pid_, argument_pointers[0], &actions, nullptr, argument_pointers.data(), variable_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(stderr_pipe[1]);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    pid_ = -1;
    ::close(stderr_fd_);
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
    throw std::system_error(spawned, std::generic_category(), "posix_spawn " + argv.at(0));
  }
  reader_ = std::jthread([this](std::stop_token stop) { ReadStderr(stop); });
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    // SIGKILL cannot be caught or ignored, so the blocking reap that follows does not depend on
    // the child's cooperation.
    Signal(SIGKILL);
    Reap(0);
  }
  reader_.request_stop();
  // The reader sleeps in poll without a timeout, and a stop request alone would not wake it. This
  // byte does, even if a grandchild still holds stderr open. The descriptors are closed only after
  // the join, because the reader uses them until then.
  const char wake = 0;
  [[maybe_unused]] const auto ignored = ::write(wake_fds_[1], &wake, 1);
  if (reader_.joinable()) reader_.join();
  ::close(stderr_fd_);
  ::close(wake_fds_[0]);
  ::close(wake_fds_[1]);
}

void ChildProcess::ReadStderr(std::stop_token stop) {
  char chunk[4096];
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{stderr_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    const ssize_t got = ::read(stderr_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    {
      std::lock_guard lock(mutex_);
      stderr_.append(chunk, static_cast<size_t>(got));
    }
    output_.notify_all();
  }
  {
    // Set on every way out of the loop, so waiters give up early instead of sitting out their
    // timeout.
    std::lock_guard lock(mutex_);
    stderr_closed_ = true;
  }
  output_.notify_all();
}

std::string ChildProcess::Stderr() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

bool ChildProcess::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  output_.wait_for(lock, timeout, [&] { return stderr_.find(text) != std::string::npos || stderr_closed_; });
  // Searched again because the wait also ends on a timeout or a closed pipe.
  return stderr_.find(text) != std::string::npos;
}

// The caller must hold the mutex. Only the first occurrence is looked at, and its line counts once
// its newline has arrived. In "a\nport 80\n", "port" is found at 2, the newlines around it are at
// 1 and 9, and the result is the 7 characters from 2, "port 80".
std::optional<std::string> ChildProcess::FindLine(std::string_view text) const {
  const auto at = stderr_.find(text);
  if (at == std::string::npos) return std::nullopt;
  const auto end = stderr_.find('\n', at);
  if (end == std::string::npos) return std::nullopt;
  const auto begin = stderr_.rfind('\n', at);
  const auto start = begin == std::string::npos ? 0 : begin + 1;
  return stderr_.substr(start, end - start);
}

std::optional<std::string> ChildProcess::WaitForLine(std::string_view text, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  output_.wait_for(lock, timeout, [&] { return FindLine(text) || stderr_closed_; });
  return FindLine(text);
}

void ChildProcess::Signal(int number) const {
  // Once the child is reaped its pid may belong to another process, and a pid of -1 would address
  // every process that may be signalled.
  if (pid_ > 0 && !exit_code_) ::kill(pid_, number);
}

bool ChildProcess::Reap(int options) {
  if (exit_code_) return true;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, options);
  // With WNOHANG, waitpid returns 0 while the child still runs.
  if (done != pid_) return false;
  // Follows the shell's convention for signals: a child killed by SIGKILL (9) gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ChildProcess::Running() {
  return pid_ > 0 && !Reap(WNOHANG);
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The child's end shows first as the end of its stderr; a child that closed stderr early is polled.
  std::unique_lock lock(mutex_);
  while (!Reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Waiting releases the mutex, so the reader can go on draining the pipe; a child blocked on a
    // full pipe could not exit.
    output_.wait_for(lock, std::chrono::milliseconds{10});
  }
  return exit_code_;
}

}  // namespace e2e
