// quorvane-host: serves one service module over HTTP until SIGTERM or SIGINT.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvane-host/command_line.h"
#include "quorvane-host/http_server.h"
#include "quorvane-host/log.h"
#include "quorvane-host/module.h"
#include "quorvane-host/stop_signals.h"
#include "quorvane-host/time_zone.h"

namespace {

constexpr std::string_view kName = "quorvane-host";
constexpr std::chrono::seconds kMinimumGrace{5};

void Log(std::string_view text) {
  webhost::LogLine(kName, text);
}

// Every connection, client or outgoing, is a descriptor: the usual soft limit of 1024 is below what a host with
// hundreds of callbacks in flight next to its clients needs, and the hard limit is what the system grants.
void RaiseOpenFilesLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) Log("warning: the limit of open files stays at its soft value");
}

int Serve(const webhost::HostSettings& settings, webhost::StopSignals& signals) {
  Log("starting (pid " + std::to_string(::getpid()) + ", module " + settings.module + ")");
  RaiseOpenFilesLimit();
  Log("time zone " + webhost::LocalTimeZoneName());
  std::unique_ptr<webhost::Module> module;
  try {
    module = webhost::Module::Load(settings.module);
  } catch (const webhost::ModuleError& error) {
    Log(std::string("error: ") + error.what());
    return 1;
  }
  if (const auto& reason = module->NotReadyReason()) {
    Log("module not ready: " + *reason);
  } else {
    Log("module ready: " + module->Path() + (module->Description().empty() ? "" : " (" + module->Description() + ")"));
  }

  webhost::ServerOptions options;
  options.name = std::string(kName);
  options.threads = settings.threads;
  options.max_body = settings.max_body;
  webhost::HttpServer server(
      [&module](const qv_request& request, const qv_response_writer& writer) { module->Serve(request, writer); },
      options);
  try {
    server.Start(settings.listen_host, settings.listen_port);
  } catch (const std::exception& error) {
    Log(std::string("error: ") + error.what());
    return 1;
  }
  Log("listening on " + server.Address());

  const int signal = signals.Wait();
  Log(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ", draining for up to " +
      std::to_string(settings.drain.count()) + " s");
  // A module call still running at the drain deadline gets a second period to return (the drain time again,
  // at least kMinimumGrace); the module cannot be unloaded under a running call, so past that the process ends
  // without unloading it.
  const auto grace = std::max<std::chrono::seconds>(settings.drain, kMinimumGrace);
  if (!server.Stop(settings.drain, grace)) {
    Log("error: a module call was still running " + std::to_string(grace.count()) +
        " s after the drain deadline; exiting without unloading the module");
    std::_Exit(1);
  }
  module.reset();
  Log("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = webhost::ParseCommandLine(argc, argv);
  if (std::holds_alternative<webhost::ShowUsage>(parsed)) {
    std::puts(webhost::kUsage);
    return 0;
  }
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    Log(*error);
    std::fprintf(stderr, "%s\n", webhost::kUsage);
    return 2;
  }
  // A reader of stderr that went away must not end the server; sockets report a lost peer as an error anyway.
  std::signal(SIGPIPE, SIG_IGN);
  webhost::StopSignals signals;  // before anything can take long, so an early SIGTERM is not fatal
  return Serve(std::get<webhost::HostSettings>(parsed), signals);
}
