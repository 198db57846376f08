#include "platform/web/request_logger.h"

#include <fstream>

#include "platform/clock/format.h"
#include "platform/web/http_exception.h"

namespace web {

LogFileProvider::LogFileProvider(std::filesystem::path folder, std::string base_name)
    : folder_(std::move(folder)), base_name_(std::move(base_name)) {}

std::string LogFileProvider::FormatLine(const LogRecord& record) {
  std::string line;
  line.reserve(160);
  line.append(record.client_ip)
      .append(" [")
      .append(clocks::FormatDateTime(record.time))
      .append("] ")
      .append(record.user_agent.empty() ? "-" : record.user_agent)
      .append(" \"")
      .append(record.method)
      .append(" ")
      .append(record.path_info)
      .append(" ")
      .append(record.version)
      .append("\" ")
      .append(std::to_string(record.status))
      .append(" ")
      .append(std::to_string(record.content_length));
  return line;
}

std::filesystem::path LogFileProvider::FileFor(std::chrono::system_clock::time_point time) const {
  return folder_ / ("access_" + base_name_ + "_" + clocks::FormatIsoDate(time) + ".log");
}

void LogFileProvider::Write(const std::vector<LogRecord>& records) {
  std::filesystem::create_directories(folder_);
  std::filesystem::path current;
  std::ofstream out;
  for (const auto& record : records) {
    const auto file = FileFor(record.time);
    if (file != current) {
      out.close();
      out.open(file, std::ios::app | std::ios::binary);
      current = file;
    }
    out << FormatLine(record) << "\r\n";
  }
}

RequestLogger::RequestLogger(const clocks::Clock& clock, size_t capacity)
    : clock_(clock), capacity_(capacity), writer_([this] { Run(); }) {}

RequestLogger::~RequestLogger() {
  Stop();
}

Middleware RequestLogger::Callback() {
  return [this](Request& request, Response& response, const Next& next) {
    response.OnFinish(
        [this, started = clock_.SteadyNow(),
         record = LogRecord{request.ClientAddress(), clock_.Now(), request.Header("user-agent"), request.Method(),
                            request.PathInfo(), request.Version()}](Response& finished) mutable {
          record.status = finished.Status();
          record.content_length = finished.ContentLength();
          record.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock_.SteadyNow() - started);
          Enqueue(std::move(record));
        });
    next();
  };
}

void RequestLogger::RegisterProvider(std::unique_ptr<LogProvider> provider) {
  std::lock_guard lock(mutex_);
  providers_.push_back(std::move(provider));
}

void RequestLogger::Enqueue(LogRecord record) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || queue_.size() < capacity_; });
  if (stopping_) return;
  queue_.push_back(std::move(record));
  changed_.notify_all();
}

void RequestLogger::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void RequestLogger::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty() && stopping_) return;
    std::vector<LogRecord> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    std::vector<LogProvider*> targets;
    for (const auto& provider : providers_)
      targets.push_back(provider.get());
    changed_.notify_all();
    lock.unlock();
    for (auto* provider : targets) {
      try {
        provider->Write(batch);
      } catch (const std::exception&) {
        // A full disk or a vanished folder must not end the writer; the next batch tries again.
      }
    }
    lock.lock();
  }
}

}  // namespace web
