// The C ABI between the web server host and a service module. The host knows nothing of what a module
// serves: it loads the module, calls GetExtensionVersion once, HttpExtensionProc for every request (on many
// threads at once) and TerminateExtension once before unloading it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_EXTENSION_ABI_VERSION 1u

typedef struct qv_string {
  const char* data;
  size_t size;
} qv_string;

typedef struct qv_header {
  qv_string name;  // as received; HTTP header names are case-insensitive
  qv_string value;
} qv_header;

typedef struct qv_request {
  qv_string method;   // "GET", "POST", ...
  qv_string target;   // path and query exactly as on the request line, still URL-encoded
  qv_string version;  // "HTTP/1.1"
  const qv_header* headers;
  size_t header_count;
  qv_string body;            // the whole body; the host enforces its size limit before calling
  qv_string client_address;  // the peer's IP address as text
} qv_request;

// How a module answers. set_status and add_header come before the first write_body; write_body may be called
// any number of times with consecutive pieces of the body. A module that declares "Content-Length" must write
// exactly that many bytes; without it the host may stream the pieces. write_body returns 0 when the piece was
// accepted and non-zero when the client is gone, after which the module should stop writing.
typedef struct qv_response_writer {
  void* context;
  void (*set_status)(void* context, int status);
  void (*add_header)(void* context, qv_string name, qv_string value);
  int (*write_body)(void* context, qv_string piece);
} qv_response_writer;

typedef struct qv_extension_info {
  uint32_t abi_version;   // the module writes QV_EXTENSION_ABI_VERSION
  char description[256];  // NUL-terminated
  // NULL when the module serves requests; otherwise why it does not, NUL-terminated UTF-8, valid until
  // TerminateExtension. The host then answers every request with 503 and {"error": reason}.
  const char* not_ready_reason;
} qv_extension_info;

// Each returns non-zero on success.
typedef int (*qv_get_extension_version_fn)(qv_extension_info* info);
typedef int (*qv_http_extension_proc_fn)(const qv_request* request, const qv_response_writer* writer);
typedef int (*qv_terminate_extension_fn)(uint32_t flags);

#define QV_EXPORT __attribute__((visibility("default")))

QV_EXPORT int GetExtensionVersion(qv_extension_info* info);
QV_EXPORT int HttpExtensionProc(const qv_request* request, const qv_response_writer* writer);
QV_EXPORT int TerminateExtension(uint32_t flags);

#ifdef __cplusplus
}
#endif
