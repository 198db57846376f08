// A service module loaded into the host: its three entry points and its lifetime.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/extension/extension.h"

namespace webhost {

class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Module {
 public:
  // Loads the file (its real path, so the module finds its own folder) and starts it with GetExtensionVersion.
  // Throws ModuleError with a message fit for the operator.
  static std::unique_ptr<Module> Load(const std::string& path);

  // TerminateExtension, then unload. Every call into the module must have returned before.
  ~Module();

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& Description() const { return description_; }
  // Why the module serves no requests, or nothing when it does.
  const std::optional<std::string>& NotReadyReason() const { return not_ready_reason_; }

  // One request: 503 with {"error": reason} while not ready, otherwise HttpExtensionProc. Throws when the module
  // reports failure, so the server answers 500 or cuts a half-sent answer.
  void Serve(const qv_request& request, const qv_response_writer& writer) const;

 private:
  Module(std::string path, void* handle);

  std::string path_;
  void* handle_;
  qv_http_extension_proc_fn http_extension_proc_ = nullptr;
  qv_terminate_extension_fn terminate_extension_ = nullptr;
  std::string description_;
  std::optional<std::string> not_ready_reason_;
};

}  // namespace webhost
