// The module's metrics: one registry per module instance, fed by the web pipeline, the scheduler and the pools,
// read in Prometheus's text format by the metrics route. prometheus-cpp stays behind this facade; nothing here
// outlives the registry, so the module can be unloaded and loaded again in one process.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prometheus {
class Counter;
class Gauge;
class Histogram;
}  // namespace prometheus

namespace metrics {

// The route label of a request that no registered route matches: raw paths would give unbounded label values.
inline constexpr char kUnmatchedRoute[] = "unmatched";

// The content type of Text().
inline constexpr char kTextContentType[] = "text/plain; version=0.0.4; charset=utf-8";

class Registry;

// The requests of one route template and method. Its series are resolved once (a status's counter on the first
// request that ends with it), then fed without locks.
class RequestSeries {
 public:
  RequestSeries(const RequestSeries&) = delete;
  RequestSeries& operator=(const RequestSeries&) = delete;

  void Observe(int status, std::chrono::steady_clock::duration elapsed);

 private:
  friend class Registry;
  struct Families;
  static constexpr int kFirstStatus = 100;
  static constexpr int kLastStatus = 599;

  RequestSeries(Families& families, std::string route, std::string method);
  prometheus::Counter& CounterFor(int status);

  Families& families_;
  const std::string route_;
  const std::string method_;
  prometheus::Histogram& latency_;
  std::array<std::atomic<prometheus::Counter*>, kLastStatus - kFirstStatus + 1> by_status_{};
};

// The series of one route template for every method, each resolved on the route's first request with that method,
// so that a request finds its series without a lock.
class RouteSeries {
 public:
  RouteSeries(Registry& registry, std::string route) : registry_(registry), route_(std::move(route)) {}
  RouteSeries(const RouteSeries&) = delete;
  RouteSeries& operator=(const RouteSeries&) = delete;

  RequestSeries& For(std::string_view method);

 private:
  Registry& registry_;
  const std::string route_;
  std::array<std::atomic<RequestSeries*>, 8> by_method_{};  // the standard methods, then any other
};

// The scheduler's counters and gauges; every member may be called from any thread.
class SchedulerMetrics {
 public:
  SchedulerMetrics(const SchedulerMetrics&) = delete;
  SchedulerMetrics& operator=(const SchedulerMetrics&) = delete;

  // Slots this host claimed for a minute and handed to its calls.
  void Due(std::size_t slots);
  // A callback request went out.
  void Called();
  // A call ended with a 2xx answer, or in any other way.
  void Answered();
  void Failed();
  // Slots not called because the schedule's previous call had not ended.
  void Skipped(std::size_t slots);
  // Slots recorded as missed: outside the catch-up window, dropped before their call started, or claimed by a host
  // that went away.
  void Missed(std::size_t slots);
  // From the start of the minute to the start of its callback request.
  void StartLag(std::chrono::system_clock::duration lag);
  void CallsInFlight(std::size_t calls);
  void LastMinute(std::chrono::system_clock::time_point minute);
  // Run-log rows queued and not written yet.
  void RunLogQueue(std::size_t rows);
  // Scheduler hosts whose heartbeat is recent, this one included, as this host last saw them.
  void LiveHosts(std::size_t hosts);
  // A dead host (or an earlier process of this host) whose `claims` open claims this host recorded as missed.
  void HostSettled(std::size_t claims);

 private:
  friend class Registry;
  SchedulerMetrics() = default;

  prometheus::Counter* due_ = nullptr;
  prometheus::Counter* called_ = nullptr;
  prometheus::Counter* answered_ = nullptr;
  prometheus::Counter* failed_ = nullptr;
  prometheus::Counter* skipped_ = nullptr;
  prometheus::Counter* missed_ = nullptr;
  prometheus::Histogram* start_lag_ = nullptr;
  prometheus::Gauge* in_flight_ = nullptr;
  prometheus::Gauge* last_minute_ = nullptr;
  prometheus::Gauge* run_log_queue_ = nullptr;
  prometheus::Gauge* live_hosts_ = nullptr;
  prometheus::Counter* hosts_settled_ = nullptr;
  prometheus::Counter* claims_settled_ = nullptr;
};

class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The series of a route template as registered ("/agendamentos/:id"; kUnmatchedRoute for none) and a request
  // method (any method outside the standard ones counts as "other"). Thread-safe; the series lives as long as the
  // registry, and asking again gives the same one.
  RequestSeries& Requests(std::string_view route, std::string_view method);

  SchedulerMetrics& Scheduler() { return *scheduler_; }

  // Replaces the pool gauges with the connections in use of each named connection definition; a definition that is
  // no longer given loses its gauge.
  void SetPoolsInUse(const std::vector<std::pair<std::string, std::size_t>>& in_use);

  // Every metric in Prometheus's text format (kTextContentType).
  std::string Text() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::unique_ptr<SchedulerMetrics> scheduler_;
};

}  // namespace metrics
