// The receiving end of the scheduler's load benchmark (scheduler_load.sh): a loopback HTTP/1.1 server that stands
// for both the authentication service and the callbacks. GET /api/auth/anonymous answers at once with 204 and the
// cookie "_token"; every other request is answered with 200 after --delay-ms. One io_context and a timer per
// delayed answer, so thousands of delayed answers cost no thread each.
//
// For every request with the header X-Quorvane-Horario (the slot minute, ISO 8601 with offset) it records its start
// lag: the arrival time minus the slot. It prints one line per round of --expect callbacks (the counters then start
// again, so one receiver can measure the scheduler and then the bare client) and one when SIGTERM or SIGINT stops
// it:
//   summary event=expect|signal round=R callbacks=N lag_p50=S lag_p99=S lag_p100=S first_lag=S last_lag=S max_open=M
// lags in seconds; first_lag and last_lag are those of the first and the last arrival; max_open is the most
// requests that were read and not yet answered at one time. The first line of the output is "port=P".
//
// Usage: bench_scheduler_load_receiver [--port P (0: any free port)] [--delay-ms D] [--expect N] [--threads T]
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::system_clock;

struct Options {
  unsigned short port = 0;
  std::chrono::milliseconds delay{0};
  std::size_t expect = 0;
  int threads = 2;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value of " + std::string(name));
    const long value = std::stol(argv[++i]);
    if (value < 0) throw std::invalid_argument("negative value of " + std::string(name));
    if (name == "--port") {
      options.port = static_cast<unsigned short>(value);
    } else if (name == "--delay-ms") {
      options.delay = std::chrono::milliseconds(value);
    } else if (name == "--expect") {
      options.expect = static_cast<std::size_t>(value);
    } else if (name == "--threads") {
      options.threads = std::max(1, static_cast<int>(value));
    } else {
      throw std::invalid_argument("unknown option " + std::string(name));
    }
  }
  return options;
}

// "yyyy-mm-ddThh:nn:ss" followed by "Z" or "+hh:mm" / "-hh:mm"; nullopt for anything else.
std::optional<Clock::time_point> ParseIsoMoment(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed) !=
      6) {
    return std::nullopt;
  }
  const std::string_view zone = std::string_view(text).substr(static_cast<std::size_t>(consumed));
  int offset_minutes = 0;
  if (zone != "Z") {
    int zone_hours = 0, zone_minutes = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
        std::sscanf(text.c_str() + consumed + 1, "%2d:%2d", &zone_hours, &zone_minutes) != 2) {
      return std::nullopt;
    }
    offset_minutes = (zone[0] == '-' ? -1 : 1) * (zone_hours * 60 + zone_minutes);
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute - offset_minutes} +
         std::chrono::seconds{second};
}

// The counters of the current round, shared by the threads.
class Recorder {
 public:
  explicit Recorder(std::size_t expect) : expect_(expect) {}

  void Opened() {
    const std::lock_guard lock(mutex_);
    max_open_ = std::max(max_open_, ++open_);
  }
  void Answered() {
    const std::lock_guard lock(mutex_);
    --open_;
  }
  void Arrived(double lag_seconds) {
    const std::lock_guard lock(mutex_);
    lags_.push_back(lag_seconds);
    if (expect_ == 0 || lags_.size() < expect_) return;
    PrintLocked("expect");
    // A new round starts with what is open now.
    lags_.clear();
    max_open_ = open_;
    ++round_;
  }
  void Print(const char* event) {
    const std::lock_guard lock(mutex_);
    PrintLocked(event);
  }

 private:
  void PrintLocked(const char* event) const {
    std::vector<double> sorted = lags_;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank; 0 when nothing arrived.
    const auto percentile = [&sorted](double p) {
      if (sorted.empty()) return 0.0;
      const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
      return sorted[std::max<std::size_t>(rank, 1) - 1];
    };
    std::printf(
        "summary event=%s round=%d callbacks=%zu lag_p50=%.3f lag_p99=%.3f lag_p100=%.3f first_lag=%.3f "
        "last_lag=%.3f max_open=%ld\n",
        event, round_, lags_.size(), percentile(0.50), percentile(0.99), percentile(1.0),
        lags_.empty() ? 0.0 : lags_.front(), lags_.empty() ? 0.0 : lags_.back(), max_open_);
    std::fflush(stdout);
  }

  std::mutex mutex_;
  const std::size_t expect_;
  std::vector<double> lags_;
  long open_ = 0;
  long max_open_ = 0;
  int round_ = 1;
};

// One connection: read a request, answer it (at once or after the delay), read the next while the client keeps it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Options& options, Recorder& recorder)
      : stream_(std::move(socket)), timer_(stream_.get_executor()), options_(options), recorder_(recorder) {}

  void Read() {
    request_ = {};
    bhttp::async_read(stream_, buffer_, request_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
  }

 private:
  void OnRead(beast::error_code error) {
    if (error) return Close();
    recorder_.Opened();
    if (request_.target().starts_with("/api/auth/anonymous")) {
      return Answer(bhttp::status::no_content);
    }
    if (const auto header = request_.find("X-Quorvane-Horario"); header != request_.end()) {
      if (const auto slot = ParseIsoMoment(std::string(header->value()))) {
        recorder_.Arrived(std::chrono::duration<double>(Clock::now() - *slot).count());
      }
    }
    if (options_.delay.count() == 0) return Answer(bhttp::status::ok);
    timer_.expires_after(options_.delay);
    timer_.async_wait([self = shared_from_this()](beast::error_code) { self->Answer(bhttp::status::ok); });
  }

  void Answer(bhttp::status status) {
    response_ = {};
    response_.version(request_.version());
    response_.result(status);
    response_.keep_alive(request_.keep_alive());
    if (status == bhttp::status::no_content) {
      response_.set(bhttp::field::set_cookie, "_token=scheduler-load; Path=/");
    } else {
      response_.set(bhttp::field::content_type, "text/plain");
      response_.body() = "recebido";
    }
    response_.prepare_payload();
    bhttp::async_write(stream_, response_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->recorder_.Answered();
      if (error || !self->response_.keep_alive()) return self->Close();
      self->Read();
    });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  bhttp::request<bhttp::string_body> request_;
  bhttp::response<bhttp::string_body> response_;
  const Options& options_;
  Recorder& recorder_;
};

class Listener {
 public:
  Listener(asio::io_context& io, const Options& options, Recorder& recorder)
      : io_(io), acceptor_(asio::make_strand(io)), options_(options), recorder_(recorder) {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }

  unsigned short Port() const { return acceptor_.local_endpoint().port(); }

  void Accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code error, tcp::socket socket) {
      if (!error) std::make_shared<Session>(std::move(socket), options_, recorder_)->Read();
      // Running out of descriptors must not end the receiver; the client's retry or time-out shows it.
      if (error != asio::error::operation_aborted) Accept();
    });
  }

 private:
  asio::io_context& io_;
  tcp::acceptor acceptor_;
  const Options& options_;
  Recorder& recorder_;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    asio::io_context io(options.threads);
    Recorder recorder(options.expect);
    Listener listener(io, options, recorder);
    std::printf("port=%u\n", static_cast<unsigned>(listener.Port()));
    std::fflush(stdout);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code, int) {
      recorder.Print("signal");
      io.stop();
    });
    listener.Accept();

    std::vector<std::jthread> threads;
    for (int i = 1; i < options.threads; ++i)
      threads.emplace_back([&io] { io.run(); });
    io.run();
    for (std::jthread& thread : threads)
      thread.join();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "receiver: " << error.what() << "\n";
    return 2;
  }
}
