/*
 * Runs HTTP transfers on one thread of its own through a libcurl multi handle. Other threads hand
 * it work with Post; Start, which must run on that thread, adds a request, and Loop drives it
 * until Complete or AbortAll passes the outcome to its callback through End. The mutex guards
 * tasks_ and stopping_, while transfers_ and stopped_ belong to the loop's thread.
 */
#include "platform/http/client.h"

#include <curl/curl.h>

#include <stdexcept>
#include <utility>

namespace http {
namespace {

// The longest sleep without a wake-up; libcurl's own time limits shorten it.
constexpr int kPollMilliseconds = 1000;

}  // namespace

// Moves the response out, so it can be taken only once.
Response Result::Take() {
  if (error_) std::rethrow_exception(error_);
  return std::move(*response_);
}

Client::Client() {
  Request::InitLibrary();
  multi_.reset(curl_multi_init());
  if (multi_ == nullptr) throw std::runtime_error("libcurl multi handle not created");
  // Started last, since Loop uses multi_ at once.
  thread_ = std::thread([this] { Loop(); });
}

Client::~Client() {
  Stop();
}

void Client::MultiCleanup::operator()(void* multi) const {
  curl_multi_cleanup(multi);
}

void Client::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // A failed wake-up delays the task by at most kPollMilliseconds.
  static_cast<void>(curl_multi_wakeup(multi_.get()));
}

// Must not be called from a task or a completion, since a thread cannot join itself.
void Client::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  static_cast<void>(curl_multi_wakeup(multi_.get()));
  if (thread_.joinable()) thread_.join();
}

void Client::Start(Request& request, Method method, Done done) {
  CURL* easy = nullptr;
  try {
    if (stopped_) throw Request::AbortedError();
    easy = static_cast<CURL*>(request.Prepare(method));
    if (const CURLMcode added = curl_multi_add_handle(multi_.get(), easy); added != CURLM_OK) {
      throw TransferError(std::string("libcurl: curl_multi_add_handle failed: ") + curl_multi_strerror(added), false);
    }
  } catch (...) {
    // Never inside the caller's own completion: the caller may hold state that `done` changes.
    Post([done = std::move(done), error = std::current_exception()] { done(Result(error)); });
    return;
  }
  // The request is kept by pointer, so it must outlive its transfer.
  transfers_.emplace(easy, Transfer{&request, std::move(done)});
}

void Client::Loop() {
  for (;;) {
    const bool ran = RunTasks();
    if (stopped_) {
      AbortAll();
      std::lock_guard lock(mutex_);
      // Completions run by AbortAll may have posted tasks, so the thread ends only after a round
      // that ran none and left none.
      if (!ran && transfers_.empty() && tasks_.empty()) return;
      continue;
    }
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    Complete();
    {
      // Tasks posted meanwhile (by completions too) run before the next sleep.
      std::lock_guard lock(mutex_);
      if (!tasks_.empty() || stopping_) continue;
    }
    // A wake-up sent since the check above is not lost: it makes this call return at once.
    curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr);
  }
}

bool Client::RunTasks() {
  std::deque<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that tasks run without the lock and can call Post.
    tasks.swap(tasks_);
    stopped_ = stopping_;
  }
  for (Task& task : tasks)
    task();
  return !tasks.empty();
}

void Client::Complete() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    // Copied before End, because removing the handle invalidates the message.
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    const auto found = transfers_.find(easy);
    if (found == transfers_.end()) continue;
    Request& request = *found->second.request;
    try {
      End(easy, Result(request.Finish(code)));
    } catch (...) {
      End(easy, Result(std::current_exception()));
    }
  }
}

void Client::AbortAll() {
  while (!transfers_.empty())
    End(transfers_.begin()->first, Result(std::make_exception_ptr(Request::AbortedError())));
}

void Client::End(void* easy, Result result) {
  // Removing a transfer that has not finished ends it and closes its connection.
  curl_multi_remove_handle(multi_.get(), static_cast<CURL*>(easy));
  const auto found = transfers_.find(easy);
  Done done = std::move(found->second.done);
  // Erased before done runs, so that done can start the same handle again.
  transfers_.erase(found);
  done(std::move(result));
}

}  // namespace http
