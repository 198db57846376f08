/*
 * Builds the metric series on prometheus-cpp and feeds them. Registry owns the underlying
 * registry, the request series and the scheduler's metrics; the other classes hold references or
 * pointers into it and must not be used after it is gone. A request goes from RouteSeries::For to
 * a RequestSeries and its Observe, and both steps cache what they resolve in atomic pointers, so
 * the registry's locks are needed only the first time. The scheduler's series are all created up
 * front, while pool gauges come and go with each SetPoolsInUse.
 */
#include "platform/metrics/metrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace metrics {
namespace {

using Seconds = std::chrono::duration<double>;

// A method outside these would let any client add label values.
constexpr std::string_view kMethods[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};

// The method's place in kMethods; std::size(kMethods) for any other.
std::size_t MethodIndex(std::string_view method) {
  return static_cast<std::size_t>(std::find(std::begin(kMethods), std::end(kMethods), method) - std::begin(kMethods));
}

// Turns the method into one of eight label values. The match is exact, so "get" becomes "other".
std::string MethodLabel(std::string_view method) {
  const std::size_t index = MethodIndex(method);
  return std::string(index < std::size(kMethods) ? kMethods[index] : "other");
}

// Adding with no labels gives the metric a single series, present from the start with the value 0.
// The reference points into the registry and is good for as long as that lives.
prometheus::Counter& NewCounter(prometheus::Registry& registry, const char* name, const char* help) {
  return prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add({});
}

prometheus::Gauge& NewGauge(prometheus::Registry& registry, const char* name, const char* help) {
  return prometheus::BuildGauge().Name(name).Help(help).Register(registry).Add({});
}

}  // namespace

// The two metric families that every RequestSeries adds its own labelled series to. The families
// themselves belong to the prometheus registry.
struct RequestSeries::Families {
  prometheus::Family<prometheus::Counter>& requests;
  prometheus::Family<prometheus::Histogram>& latency;
};

// latency_ is built from route_ and method_, so both must stay declared before it in the class.
// The bucket bounds are upper limits in seconds: an answer after 0.003 s is first counted in the
// 0.005 bucket, and one after more than 10 s only in the implicit +Inf bucket.
RequestSeries::RequestSeries(Families& families, std::string route, std::string method)
    : families_(families),
      route_(std::move(route)),
      method_(std::move(method)),
      latency_(families.latency.Add({{"route", route_}, {"method", method_}},
                                    prometheus::Histogram::BucketBoundaries{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                                            0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10})) {}

void RequestSeries::Observe(int status, std::chrono::steady_clock::duration elapsed) {
  CounterFor(status).Increment();
  latency_.Observe(std::chrono::duration_cast<Seconds>(elapsed).count());
}

// Finds the counter of a status through its slot in by_status_, and asks the family only when the
// slot is still empty. A status outside 100 to 599 has no slot and goes through the family, with
// its lock, every time.
prometheus::Counter& RequestSeries::CounterFor(int status) {
  // A lambda, so that the strings are built only when the family has to be asked and not on the
  // cached path.
  const auto labels = [&] {
    return prometheus::Labels{{"route", route_}, {"method", method_}, {"status", std::to_string(status)}};
  };
  // Adding an existing series gives it back, so two threads that resolve the same status store the same pointer.
  if (status < kFirstStatus || status > kLastStatus) return families_.requests.Add(labels());
  // Status 100 has slot 0, 404 has slot 304 and 599 has slot 499, the last of the 500.
  std::atomic<prometheus::Counter*>& slot = by_status_[static_cast<std::size_t>(status - kFirstStatus)];
  // Pairs with the release store below: a thread that sees the pointer also sees the finished
  // counter behind it.
  prometheus::Counter* counter = slot.load(std::memory_order_acquire);
  if (counter == nullptr) {
    counter = &families_.requests.Add(labels());
    slot.store(counter, std::memory_order_release);
  }
  return *counter;
}

// Picks the slot by method and fills it from Registry::Requests on first use. Unlisted methods
// share the last slot, which is right because Requests labels them all "other" and so returns one
// series for them.
RequestSeries& RouteSeries::For(std::string_view method) {
  // Ties the array size written out in the header to kMethods: seven methods and one slot for the
  // rest make 8. Adding a method here without enlarging the array stops the build instead of
  // letting MethodIndex run past its end.
  static_assert(std::tuple_size_v<decltype(by_method_)> == std::size(kMethods) + 1);
  std::atomic<RequestSeries*>& slot = by_method_[MethodIndex(method)];
  RequestSeries* series = slot.load(std::memory_order_acquire);
  if (series == nullptr) {
    // The registry gives every thread the same series, so a race stores the same pointer twice.
    series = &registry_.Requests(route_, method);
    slot.store(series, std::memory_order_release);
  }
  return *series;
}

// This and the members below write through pointers that are null until Registry's constructor has
// set them, so a new metric needs both a field and an assignment there.
void SchedulerMetrics::Due(std::size_t slots) {
  due_->Increment(static_cast<double>(slots));
}
void SchedulerMetrics::Called() {
  called_->Increment();
}
void SchedulerMetrics::Answered() {
  answered_->Increment();
}
void SchedulerMetrics::Failed() {
  failed_->Increment();
}
void SchedulerMetrics::Skipped(std::size_t slots) {
  skipped_->Increment(static_cast<double>(slots));
}
void SchedulerMetrics::Missed(std::size_t slots) {
  missed_->Increment(static_cast<double>(slots));
}
// Converted to fractional seconds, the unit of the bucket bounds: a lag of 1500 ms is observed as
// 1.5 and is first counted in the bucket up to 2.
void SchedulerMetrics::StartLag(std::chrono::system_clock::duration lag) {
  start_lag_->Observe(std::chrono::duration_cast<Seconds>(lag).count());
}
void SchedulerMetrics::CallsInFlight(std::size_t calls) {
  in_flight_->Set(static_cast<double>(calls));
}
// Given as whole Unix seconds: the minute 00:01 UTC on 1970-01-01 would be 60.
void SchedulerMetrics::LastMinute(std::chrono::system_clock::time_point minute) {
  last_minute_->Set(
      static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(minute.time_since_epoch()).count()));
}
void SchedulerMetrics::RunLogQueue(std::size_t rows) {
  run_log_queue_->Set(static_cast<double>(rows));
}
void SchedulerMetrics::LiveHosts(std::size_t hosts) {
  live_hosts_->Set(static_cast<double>(hosts));
}
// One call stands for one host, so a host with no open claims still raises the host counter while
// the claim counter grows by 0.
void SchedulerMetrics::HostSettled(std::size_t claims) {
  hosts_settled_->Increment();
  claims_settled_->Increment(static_cast<double>(claims));
}

// The member order matters: registry must come first because the families below register with it
// as they are initialised, and since members are destroyed in reverse, the series that refer to it
// go before it does.
struct Registry::State {
  prometheus::Registry registry;
  RequestSeries::Families families{
      prometheus::BuildCounter()
          .Name("quorvane_http_requests_total")
          .Help("Requests answered, by route template, method and status")
          .Register(registry),
      prometheus::BuildHistogram()
          .Name("quorvane_http_request_duration_seconds")
          .Help("Time from the start of the pipeline to the final answer, by route template and method")
          .Register(registry),
  };
  prometheus::Family<prometheus::Gauge>& pools = prometheus::BuildGauge()
                                                     .Name("quorvane_db_pool_connections_in_use")
                                                     .Help("Pooled connections in use, by connection definition")
                                                     .Register(registry);

  std::mutex mutex;  // guards the maps below
  // Keyed by route and method label. The unique_ptr keeps each series at a fixed address, which
  // RouteSeries relies on when it caches the pointer.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<RequestSeries>> series;
  // The gauges now shown, by connection definition. The pointers do not own them; the pools family
  // does.
  std::map<std::string, prometheus::Gauge*> pool_gauges;
};

// state_ has to be initialised before the body runs, since every scheduler series is registered in
// it. SchedulerMetrics is made with new because its constructor is private and open to this friend
// class, but not to std::make_unique.
Registry::Registry() : state_(std::make_unique<State>()), scheduler_(new SchedulerMetrics()) {
  prometheus::Registry& registry = state_->registry;
  SchedulerMetrics& scheduler = *scheduler_;
  scheduler.due_ = &NewCounter(registry, "quorvane_scheduler_slots_due_total", "Slots this host claimed to call");
  scheduler.called_ = &NewCounter(registry, "quorvane_scheduler_calls_total", "Callback requests sent");
  scheduler.answered_ =
      &NewCounter(registry, "quorvane_scheduler_calls_answered_total", "Calls that ended with a 2xx answer");
  scheduler.failed_ = &NewCounter(registry, "quorvane_scheduler_calls_failed_total",
                                  "Calls that ended otherwise: token refused, no answer, an answer outside 2xx");
  scheduler.skipped_ = &NewCounter(registry, "quorvane_scheduler_slots_skipped_total",
                                   "Slots not called because the previous call of their schedule had not ended");
  scheduler.missed_ = &NewCounter(
      registry, "quorvane_scheduler_slots_missed_total",
      "Slots recorded as missed: outside the catch-up window, dropped before calling, or claimed by a host gone");
  scheduler.start_lag_ = &prometheus::BuildHistogram()
                              .Name("quorvane_scheduler_start_lag_seconds")
                              .Help("From the start of a minute to the start of one of its callback requests")
                              .Register(registry)
                              .Add({}, prometheus::Histogram::BucketBoundaries{0.1, 0.25, 0.5, 1, 2, 5, 10, 30, 60});
  scheduler.in_flight_ = &NewGauge(registry, "quorvane_scheduler_calls_in_flight", "Calls started and not ended");
  scheduler.last_minute_ = &NewGauge(registry, "quorvane_scheduler_last_minute_timestamp_seconds",
                                     "The last minute the scheduler ran, in Unix seconds");
  scheduler.run_log_queue_ =
      &NewGauge(registry, "quorvane_scheduler_run_log_queue_rows", "Run-log rows queued and not written yet");
  scheduler.live_hosts_ = &NewGauge(registry, "quorvane_scheduler_live_hosts",
                                    "Scheduler hosts whose heartbeat is recent, as this host last saw them");
  scheduler.hosts_settled_ =
      &NewCounter(registry, "quorvane_scheduler_dead_hosts_settled_total",
                  "Dead hosts (or earlier processes of this one) whose open claims were settled");
  scheduler.claims_settled_ =
      &NewCounter(registry, "quorvane_scheduler_claims_settled_total", "Open claims of dead hosts recorded as missed");
}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Registry::~Registry() = default;

// The lock covers both lookup and creation, so two first requests for the same pair cannot create
// two series. The method is reduced to its label before the lookup; otherwise each unknown method
// would get its own entry.
RequestSeries& Registry::Requests(std::string_view route, std::string_view method) {
  std::pair<std::string, std::string> key{std::string(route), MethodLabel(method)};
  std::lock_guard lock(state_->mutex);
  auto& series = state_->series[key];
  if (series == nullptr) {
    // The map made its own copy of the key above, so the parts can be moved out here. If the
    // constructor throws, the entry stays null and the next call tries again.
    series.reset(new RequestSeries(state_->families, std::move(key.first), std::move(key.second)));
  }
  return *series;
}

// Moves the gauges still wanted into a new map and removes whatever is left in the old one. With
// gauges for a and b and an in_use of b and c, b is carried over, c is added, and a is left behind
// and removed.
void Registry::SetPoolsInUse(const std::vector<std::pair<std::string, std::size_t>>& in_use) {
  std::lock_guard lock(state_->mutex);
  std::map<std::string, prometheus::Gauge*> gauges;
  for (const auto& [definition, connections] : in_use) {
    auto found = state_->pool_gauges.extract(definition);
    // If a definition is listed twice, the second round no longer finds it in the old map, but Add
    // returns the same gauge, so the last number stands.
    prometheus::Gauge* gauge = found ? found.mapped() : &state_->pools.Add({{"definition", definition}});
    gauge->Set(static_cast<double>(connections));
    gauges.emplace(definition, gauge);
  }
  // Must run before the map is replaced below: these leftovers are the only record of which gauges
  // to remove.
  for (const auto& [definition, gauge] : state_->pool_gauges)
    state_->pools.Remove(gauge);
  state_->pool_gauges = std::move(gauges);
}

// state_->mutex guards only the maps, which are not read here; prometheus-cpp's registry does its
// own locking while it collects.
std::string Registry::Text() const {
  return prometheus::TextSerializer().Serialize(state_->registry.Collect());
}

}  // namespace metrics
