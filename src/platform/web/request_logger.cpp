#include "platform/web/request_logger.h"

#include "platform/clock/format.h"
#include "platform/web/http_exception.h"

namespace web {
namespace {

// How long the writer lets lines gather after the first one of a batch arrives.
constexpr std::chrono::milliseconds kGathering{20};

}  // namespace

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
  // One look at the disk per batch instead of opening the file for each: lines written to a file that was removed
  // would be lost.
  if (out_.is_open() && (!out_.good() || !std::filesystem::exists(current_))) {
    out_.close();
    current_.clear();
  }
  for (const auto& record : records) {
    const auto file = FileFor(record.time);
    if (file != current_ || !out_.is_open()) {
      out_.close();
      out_.clear();
      std::filesystem::create_directories(folder_);
      out_.open(file, std::ios::app | std::ios::binary);
      current_ = file;
    }
    out_ << FormatLine(record) << "\r\n";
  }
  // Readers of the log see each batch whole once it is written.
  out_.flush();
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
  // The writer waits for a first line, then for the queue to fill half way (or its gathering time to pass).
  if (queue_.size() == 1 || queue_.size() == capacity_ / 2) changed_.notify_all();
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
    // The lines of a busy moment go out together: one wake-up and one write for many requests instead of one each.
    // A stop, or a queue half full, ends the wait at once.
    changed_.wait_for(lock, kGathering, [this] { return stopping_ || queue_.size() >= capacity_ / 2; });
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
