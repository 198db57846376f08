/*
 * Worker threads share one queue under mutex_: Post appends and wakes one, and Run takes from the
 * front.
 */
#include "quorvane-host/worker_pool.h"

namespace webhost {

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { Run(stop); });
  }
}

WorkerPool::~WorkerPool() {
  Stop();
}

void WorkerPool::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::Stop() {
  for (auto& thread : threads_)
    thread.request_stop();
  // Joined without holding mutex_, because a worker needs it to leave its wait.
  threads_.clear();  // jthread joins
  std::lock_guard lock(mutex_);
  jobs_.clear();
}

void WorkerPool::Run(std::stop_token stop) {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs unlocked, so other threads can post and take jobs meanwhile.
    job();
  }
}

}  // namespace webhost
