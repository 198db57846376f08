/*
 * Loads a shared library as a module, starts it and passes requests on to it. Load looks up all
 * three entry points before it runs any of them, then fills the object that Serve reads and the
 * destructor tears down. A module that gives a not-ready reason still loads; Serve then answers
 * for it without calling it.
 */
#include "quorvane-host/module.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quorvane-host/extension_io.h"

namespace webhost {

namespace {

#ifdef QUORVANE_SANITIZE
// Keeps the module's code mapped after dlclose, so the sanitizers can still name its frames in late reports.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
// RTLD_NOW binds undefined functions during dlopen, so a missing one fails Load instead of a later
// request.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#endif

std::string RealPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) throw ModuleError("cannot load module " + path + ": " + std::strerror(errno));
  return resolved.get();
}

template <class Function>
Function Resolve(void* handle, const std::string& path, const char* name) {
  if (void* symbol = ::dlsym(handle, name)) return reinterpret_cast<Function>(symbol);
  throw ModuleError("cannot load module " + path + ": entry point " + name + " not found");
}

}  // namespace

std::unique_ptr<Module> Module::Load(const std::string& path) {
  const std::string real_path = RealPath(path);
  void* handle = ::dlopen(real_path.c_str(), kOpenFlags);
  if (!handle) throw ModuleError("cannot load module " + real_path + ": " + ::dlerror());
  std::unique_ptr<Module> module(new Module(real_path, handle));  // unloads on every failure below

  const auto get_extension_version = Resolve<qv_get_extension_version_fn>(handle, real_path, "GetExtensionVersion");
  const auto http_extension_proc = Resolve<qv_http_extension_proc_fn>(handle, real_path, "HttpExtensionProc");
  const auto terminate_extension = Resolve<qv_terminate_extension_fn>(handle, real_path, "TerminateExtension");

  qv_extension_info info{};
  // When the start fails, terminate_extension_ is still null, so the destructor closes the library
  // without calling TerminateExtension.
  if (!get_extension_version(&info)) throw ModuleError("module " + real_path + " failed to start");
  // From here on the module runs, so TerminateExtension is owed even when the host turns it down.
  module->terminate_extension_ = terminate_extension;
  if (info.abi_version != QV_EXTENSION_ABI_VERSION) {
    throw ModuleError("module " + real_path + " speaks extension ABI " + std::to_string(info.abi_version) +
                      ", the host speaks " + std::to_string(QV_EXTENSION_ABI_VERSION));
  }
  module->http_extension_proc_ = http_extension_proc;
  // The description is a fixed-size array; strnlen stops at its end even when the module filled it
  // without a terminating zero.
  module->description_.assign(info.description, ::strnlen(info.description, sizeof info.description));
  if (info.not_ready_reason) module->not_ready_reason_ = info.not_ready_reason;
  return module;
}

Module::Module(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

Module::~Module() {
  // Must come before dlclose, which may unmap the code this pointer leads to.
  if (terminate_extension_) terminate_extension_(0);
  ::dlclose(handle_);
}

void Module::Serve(const qv_request& request, const qv_response_writer& writer) const {
  if (not_ready_reason_) return Reply(writer, 503, JsonError(*not_ready_reason_));
  if (!http_extension_proc_(&request, &writer)) throw ModuleError("HttpExtensionProc reported failure");
}

}  // namespace webhost
