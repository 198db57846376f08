// The real quorvane-host as a child process, serving a module from a module home of its own:
//   <home>/app/<module file>    the module (hard link, or copy across file systems)
//   <home>/app/console/         a copy of the console's files beside the module, when the module has them
//   <home>/files/setup.json     the setup file, when the test gives one
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/http_client.h"
#include "support/temp_folder.h"
#include "support/token_minter.h"

namespace e2e {

struct HostOptions {
  std::string module;                   // path of the .so to serve
  std::optional<nlohmann::json> setup;  // written to <home>/files/setup.json
  std::vector<std::pair<std::string, std::string>> environment;
  std::optional<std::size_t> threads;
  std::optional<std::size_t> max_body;
  std::optional<int> drain_seconds;
  TokenMinter token_minter;
};

// The path of the quorvane-host of this build.
std::string HostBinary();

// Options that serve this build's module, with the setup file at `setup_file` (as a test's database fixture writes
// it) when one is given.
HostOptions ModuleOptions(const std::filesystem::path& setup_file = {});

// A key made for this host: passed to it as QUORVANE_TOKEN_KEY, and token_minter signs with it.
void AddTokenKey(HostOptions& options);

class HostProcess {
 public:
  // Starts the host on 127.0.0.1 with a free port and returns once it accepts connections. Throws
  // std::runtime_error (with the host's stderr) when it exits or does not get there within a minute.
  explicit HostProcess(HostOptions options);
  // Kills the host if it still runs and removes the module home. After a failed test the host's stderr is
  // printed, so its lines explain the failure.
  ~HostProcess();

  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  const std::string& Host() const { return host_; }
  std::uint16_t Port() const { return port_; }
  const std::filesystem::path& Home() const { return home_; }
  std::filesystem::path ModulePath() const;
  ChildProcess& Process() { return *process_; }
  std::string Stderr() const { return process_->Stderr(); }

  HttpClient Client() const { return HttpClient(host_, port_); }
  HttpResponse Send(const HttpRequest& request) const { return Fetch(host_, port_, request); }
  // A token for user from the options' token_minter; throws std::logic_error when there is none.
  std::string Token(const std::string& user) const;

  // SIGTERM, then the exit code. Throws std::runtime_error when the host has not ended within timeout.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds{60});

 private:
  HostOptions options_;
  support::TempFolder temp_;
  std::filesystem::path home_ = temp_.path();
  std::string host_ = "127.0.0.1";
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

struct HostRun {
  int exit_code;
  std::string stderr_text;
};

// Runs quorvane-host with these arguments to its end (killed after timeout, which then counts as a failure
// of the test through the exit code 128 + SIGKILL).
HostRun RunHost(const std::vector<std::string>& arguments,
                std::chrono::milliseconds timeout = std::chrono::seconds{60});

}  // namespace e2e
