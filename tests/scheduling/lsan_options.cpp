// LeakSanitizer's defaults for this test program. The embedded Firebird engine loads and unloads its plugins with
// dlopen/dlclose, and the tracer then meets a stale dynamic-TLS entry of the main thread and crashes while it
// walks thread-local storage; leaks are still looked for everywhere else. LSAN_OPTIONS adds to these.
#ifdef QUORVANE_SANITIZE
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "use_tls=0";
}
#endif
