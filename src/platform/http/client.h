// Many transfers at once on one thread: the client's thread drives one libcurl multi handle, so the requests
// started on it share its connection cache and DNS cache (never cookies: requests keep none). Work reaches
// the thread as tasks; a transfer's completion runs on the thread too, so code that chains transfers (an answer
// that starts the next request) needs no lock of its own. The thread sleeps until a socket, a time limit, a task or
// the stop wakes it.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/http/method.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace http {

// How a transfer ended: its answer, or what Request::Send would have thrown (TransferError, HostRefused, ...).
class Result {
 public:
  explicit Result(Response response) : response_(std::move(response)) {}
  explicit Result(std::exception_ptr error) : error_(std::move(error)) {}

  // The answer; rethrows the transfer's error.
  Response Take();

 private:
  std::optional<Response> response_;
  std::exception_ptr error_;
};

class Client {
 public:
  using Task = std::function<void()>;
  using Done = std::function<void(Result)>;

  // Starts the thread.
  Client();
  // Stop.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs `task` on the client's thread, after the tasks posted before it. From any thread. A task that throws
  // ends the process: tasks handle their own errors.
  void Post(Task task);

  // Starts `request` with `method`; `done` runs on the client's thread once it ends, with the answer or the error.
  // Only on the client's thread (in a task or a Done). `request` must stay alive, and untouched, until `done`
  // runs; a request that cannot be set up, or an aborted one, ends at once with its error (`done` still runs on
  // the thread, later).
  void Start(Request& request, Method method, Done done);

  // Ends every transfer in flight at once (each `done` sees TransferError::Aborted()), runs the tasks still
  // posted, whose transfers end the same way, and joins. Idempotent; tasks posted after it never run.
  void Stop();

 private:
  struct Transfer {
    Request* request;
    Done done;
  };

  void Loop();
  // Takes the tasks posted so far; false when there were none.
  bool RunTasks();
  // Hands every finished transfer to its `done`.
  void Complete();
  // Ends every transfer in flight as aborted.
  void AbortAll();
  void End(void* easy, Result result);

  // libcurl's multi handle (CURLM, an opaque void), cleaned up with it.
  struct MultiCleanup {
    void operator()(void* multi) const;
  };
  std::unique_ptr<void, MultiCleanup> multi_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool stopping_ = false;                          // under mutex_
  bool stopped_ = false;                           // the thread's own view of stopping_
  std::unordered_map<void*, Transfer> transfers_;  // by easy handle; the thread's own
  std::thread thread_;
};

}  // namespace http
