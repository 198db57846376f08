/*
 * Runs the host program for tests in a home folder of its own. HostProcess lays out the module and
 * setup file there, starts the host as a ChildProcess and waits for its listening line on stderr
 * to learn the port. ModuleOptions and AddTokenKey prepare the options beforehand, since the
 * constructor uses them at once. RunHost serves runs that are expected to end by themselves and
 * needs no home.
 */
#include "support/host_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace e2e {

namespace {

constexpr std::chrono::seconds kStartTimeout{60};
// Has to match the host's own wording: the constructor waits for a line with this text.
constexpr std::string_view kListening = "listening on ";

// A hard link keeps the host's real path inside the home; a copy does the same across file systems. The folders
// installed beside the module (the console's files) come along as copies.
void PlaceModule(const std::filesystem::path& module, const std::filesystem::path& target) {
  // With an error code the failed link does not throw, so the copy can be tried; a failing copy
  // does throw.
  std::error_code ec;
  std::filesystem::create_hard_link(module, target, ec);
  if (ec) std::filesystem::copy_file(module, target);
  const std::filesystem::path console = module.parent_path() / "console";
  if (std::filesystem::is_directory(console)) std::filesystem::copy(console, target.parent_path() / "console");
}

// "quorvane-host: listening on 127.0.0.1:40123" -> 40123
std::uint16_t PortOf(const std::string& line) {
  // Searches from the right because the address itself may contain colons. Without digits after
  // the last colon, stoul throws.
  return static_cast<std::uint16_t>(std::stoul(line.substr(line.rfind(':') + 1)));
}

}  // namespace

std::string HostBinary() {
  return QUORVANE_HOST_BINARY;
}

HostOptions ModuleOptions(const std::filesystem::path& setup_file) {
  HostOptions options;
  options.module = QUORVANE_MODULE;
  // An empty path leaves `setup` unset, and the constructor then writes no setup.json. A missing
  // or malformed file makes the parse throw.
  if (!setup_file.empty()) {
    std::ifstream in(setup_file);
    options.setup = nlohmann::json::parse(in);
  }
  return options;
}

void AddTokenKey(HostOptions& options) {
  // The host and the minter must share one key, or the host would be given tokens made with a
  // different one. The environment takes its copy first, because the key is moved away afterwards.
  std::string key = NewTokenKey();
  options.environment.emplace_back("QUORVANE_TOKEN_KEY", key);
  options.token_minter = MinterFor(std::move(key));
}

// When the constructor throws, the members go as in the destructor: the process first, then the home.
HostProcess::HostProcess(HostOptions options) : options_(std::move(options)) {
  std::filesystem::create_directories(home_ / "app");
  std::filesystem::create_directories(home_ / "files");
  PlaceModule(options_.module, ModulePath());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the host starts.
  if (options_.setup) std::ofstream(home_ / "files" / "setup.json") << options_.setup->dump(2);

  // Port 0 lets the system pick a free one, so hosts can run side by side; the real number is
  // known only from the listening line.
  std::vector<std::string> argv = {HostBinary(), "--module", ModulePath().string(), "--listen", host_ + ":0"};
  // Options left unset add no argument, which leaves the choice to the host.
  if (options_.threads) argv.insert(argv.end(), {"--threads", std::to_string(*options_.threads)});
  if (options_.max_body) argv.insert(argv.end(), {"--max-body", std::to_string(*options_.max_body)});
  if (options_.drain_seconds) argv.insert(argv.end(), {"--drain-seconds", std::to_string(*options_.drain_seconds)});
  process_ = std::make_unique<ChildProcess>(argv, options_.environment);
  // The line comes after the socket listens, so connections succeed from then on.
  const auto line = process_->WaitForLine(kListening, kStartTimeout);
  if (!line) throw std::runtime_error("quorvane-host did not start:\n" + process_->Stderr());
  port_ = PortOf(*line);
}

HostProcess::~HostProcess() {
  // Shows the host's output only when the current test has already failed. It must come before the
  // reset, which destroys the captured text.
  if (::testing::Test::HasFailure()) std::cerr << "--- quorvane-host stderr ---\n" << process_->Stderr() << "---\n";
  process_.reset();
}

std::filesystem::path HostProcess::ModulePath() const {
  return home_ / "app" / std::filesystem::path(options_.module).filename();
}

std::string HostProcess::Token(const std::string& user) const {
  if (!options_.token_minter) throw std::logic_error("no token minter given to HostProcess");
  return options_.token_minter(user);
}

int HostProcess::Stop(std::chrono::milliseconds timeout) {
  process_->Signal(SIGTERM);
  const auto code = process_->WaitForExit(timeout);
  // On a time-out the child is still running; the destructor ends it later.
  if (!code) throw std::runtime_error("quorvane-host did not stop in time:\n" + process_->Stderr());
  return *code;
}

HostRun RunHost(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = {HostBinary()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess process(argv);
  auto code = process.WaitForExit(timeout);
  if (!code) {
    // The second wait reaps the killed child, so its captured stderr can still be returned. A
    // killed run reports 128 + 9 = 137, and the fallback below gives the same number if this wait
    // also runs out.
    process.Signal(SIGKILL);
    code = process.WaitForExit(std::chrono::seconds{10});
  }
  return {code.value_or(128 + SIGKILL), process.Stderr()};
}

}  // namespace e2e
