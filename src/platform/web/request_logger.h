// The access log: a middleware records every request that passed it, a writer thread of its own hands the records
// to the registered providers, in batches gathered over a few milliseconds. The queue is bounded: when the writer falls
// behind, request threads wait for room instead of dropping lines, and Stop writes everything still queued before it
// returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/web/app.h"

namespace web {

struct LogRecord {
  std::string client_ip;
  std::chrono::system_clock::time_point time;
  std::string user_agent;
  std::string method;
  std::string path_info;
  std::string version;
  int status = 0;
  uint64_t content_length = 0;
  std::chrono::microseconds elapsed{0};
};

class LogProvider {
 public:
  virtual ~LogProvider() = default;
  // Called on the writer thread only, with records in the order they were queued.
  virtual void Write(const std::vector<LogRecord>& records) = 0;
};

// Appends one line per request to "access_<base name>_<yyyy-mm-dd>.log" in a folder, created when missing. The file
// stays open between batches while its name stays the same and it is still there: a removed file (or folder) is
// made again for the next batch.
class LogFileProvider final : public LogProvider {
 public:
  LogFileProvider(std::filesystem::path folder, std::string base_name);
  void Write(const std::vector<LogRecord>& records) override;

  static std::string FormatLine(const LogRecord& record);
  std::filesystem::path FileFor(std::chrono::system_clock::time_point time) const;

 private:
  std::filesystem::path folder_;
  std::string base_name_;
  std::filesystem::path current_;  // the file `out_` appends to
  std::ofstream out_;
};

class RequestLogger {
 public:
  explicit RequestLogger(const clocks::Clock& clock = clocks::RealClock(), size_t capacity = 8192);
  ~RequestLogger();
  RequestLogger(const RequestLogger&) = delete;
  RequestLogger& operator=(const RequestLogger&) = delete;

  // The middleware; it records the request with its final answer, however the chain finished.
  Middleware Callback();
  void RegisterProvider(std::unique_ptr<LogProvider> provider);
  // Writes what is queued and ends the writer thread; later records are dropped.
  void Stop();

 private:
  void Enqueue(LogRecord record);
  void Run();

  const clocks::Clock& clock_;
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<LogRecord> queue_;
  std::vector<std::unique_ptr<LogProvider>> providers_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace web
