// LeakSanitizer's defaults for this test program. The embedded Firebird engine loads and unloads its plugins with
// dlopen/dlclose, and the tracer then meets a stale dynamic-TLS entry of the main thread and crashes while it
// walks thread-local storage. So thread-local storage is not scanned here, and the dynamic loader's records of the
// libraries that stay loaded (the service module keeps the Firebird client), reachable only through it, are not
// leaks. LSAN_OPTIONS and the suppression file of the test run add to these.
#ifdef QUORVANE_SANITIZE
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "use_tls=0";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:dl_open_worker_begin\n"
         "leak:_dl_map_object_deps\n"
         "leak:add_name_to_object\n";
}
#endif
