/*
 * Records values in a metrics::Registry, renders it with Text() and reads that text back through
 * MetricsText, so the tests see what a scrape would see: names, types, labels and values. Requests
 * go in through RouteSeries, scheduler events through the object that Scheduler() returns, and
 * pool use through SetPoolsInUse. The text is a snapshot, so it has to be taken after the values
 * are recorded.
 */
#include "platform/metrics/metrics.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/metrics_text.h"

namespace {

using namespace std::chrono_literals;
using support::MetricsText;

TEST(Metrics, RequestsAreCountedByRouteMethodAndStatusAndTimedByRouteAndMethod) {
  metrics::Registry registry;
  metrics::RouteSeries item(registry, "/agendamentos/:id");
  metrics::RouteSeries unmatched(registry, metrics::kUnmatchedRoute);
  item.For("GET").Observe(200, 3ms);
  item.For("GET").Observe(200, 30ms);
  item.For("GET").Observe(404, 1ms);
  item.For("DELETE").Observe(204, 2ms);
  unmatched.For("GET").Observe(404, 1ms);
  // A method of the client's own choosing would add label values without bound.
  unmatched.For("BREW").Observe(404, 1ms);
  // Both unknown methods land in the one label value "other", which is why the table below expects
  // a count of 2 there.
  unmatched.For("PROPFIND").Observe(404, 1ms);
  // The registry gives the same series for the same route and method, whoever asks.
  EXPECT_EQ(&registry.Requests("/agendamentos/:id", "GET"), &item.For("GET"));

  const MetricsText text(registry.Text());
  EXPECT_EQ(text.Type("quorvane_http_requests_total"), "counter");
  EXPECT_EQ(text.Type("quorvane_http_request_duration_seconds"), "histogram");
  struct Case {
    const char* route;
    const char* method;
    const char* status;
    double count;
  };
  const Case cases[] = {
      {"/agendamentos/:id", "GET", "200", 2},    {"/agendamentos/:id", "GET", "404", 1},
      {"/agendamentos/:id", "DELETE", "204", 1}, {"unmatched", "GET", "404", 1},
      {"unmatched", "other", "404", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        text.Value("quorvane_http_requests_total", {{"route", c.route}, {"method", c.method}, {"status", c.status}}),
        c.count)
        << c.route << " " << c.method << " " << c.status;
  }
  // The five rows are the whole family: a series too many, such as one labelled "BREW", would
  // raise this number.
  EXPECT_EQ(text.Samples("quorvane_http_requests_total").size(), std::size(cases));

  const support::MetricLabels get_item{{"route", "/agendamentos/:id"}, {"method", "GET"}};
  // The histogram has no status label, so the two 200 answers and the 404 fall into one series.
  EXPECT_EQ(text.Value("quorvane_http_request_duration_seconds_count", get_item), 3);
  // 3 ms + 30 ms + 1 ms = 34 ms, shown in seconds.
  EXPECT_DOUBLE_EQ(*text.Value("quorvane_http_request_duration_seconds_sum", get_item), 0.034);
  auto bucket = get_item;
  bucket["le"] = "0.005";
  // Buckets are cumulative: up to 0.005 s come the requests of 1 ms and 3 ms, while the one of 30
  // ms first shows in a higher bucket.
  EXPECT_EQ(text.Value("quorvane_http_request_duration_seconds_bucket", bucket), 2);
  bucket["le"] = "+Inf";
  EXPECT_EQ(text.Value("quorvane_http_request_duration_seconds_bucket", bucket), 3);
}

TEST(Metrics, SchedulerCountersAndGauges) {
  metrics::Registry registry;
  metrics::SchedulerMetrics& scheduler = registry.Scheduler();
  scheduler.Due(5);
  scheduler.Called();
  scheduler.Called();
  scheduler.Answered();
  scheduler.Failed();
  scheduler.Skipped(1);
  scheduler.Missed(2);
  scheduler.StartLag(300ms);
  scheduler.StartLag(7s);
  // A gauge keeps the last value set, so 1 is expected below, not the sum 4 or the peak 3.
  scheduler.CallsInFlight(3);
  scheduler.CallsInFlight(1);
  scheduler.RunLogQueue(4);
  scheduler.LiveHosts(3);
  // Each call counts one dead host and adds its claims: two calls with 4 and 0 give 2 hosts and 4
  // claims, so a host without claims still counts.
  scheduler.HostSettled(4);
  scheduler.HostSettled(0);
  scheduler.LastMinute(std::chrono::system_clock::time_point(std::chrono::seconds(1709557200)));

  const MetricsText text(registry.Text());
  struct Case {
    const char* name;
    const char* type;
    double value;
  };
  const Case cases[] = {
      {"quorvane_scheduler_slots_due_total", "counter", 5},
      {"quorvane_scheduler_calls_total", "counter", 2},
      {"quorvane_scheduler_calls_answered_total", "counter", 1},
      {"quorvane_scheduler_calls_failed_total", "counter", 1},
      {"quorvane_scheduler_slots_skipped_total", "counter", 1},
      {"quorvane_scheduler_slots_missed_total", "counter", 2},
      {"quorvane_scheduler_calls_in_flight", "gauge", 1},
      {"quorvane_scheduler_run_log_queue_rows", "gauge", 4},
      {"quorvane_scheduler_live_hosts", "gauge", 3},
      {"quorvane_scheduler_dead_hosts_settled_total", "counter", 2},
      {"quorvane_scheduler_claims_settled_total", "counter", 4},
      {"quorvane_scheduler_last_minute_timestamp_seconds", "gauge", 1709557200},
      {"quorvane_scheduler_start_lag_seconds_count", "histogram", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text.Value(c.name), c.value) << c.name;
    std::string family = c.name;  // a histogram's family is named without the suffix of its samples
    // Drops the six characters of "_count", as the type is declared once for the whole histogram.
    if (family.ends_with("_count")) family.resize(family.size() - 6);
    EXPECT_EQ(text.Type(family), c.type) << c.name;
  }
  // The lag of 0.3 s falls within 0.5 s; the one of 7 s joins it in the bucket up to 10 s.
  EXPECT_EQ(text.Value("quorvane_scheduler_start_lag_seconds_bucket", {{"le", "0.5"}}), 1);
  EXPECT_EQ(text.Value("quorvane_scheduler_start_lag_seconds_bucket", {{"le", "10"}}), 2);
}

TEST(Metrics, PoolGaugesFollowTheDefinitionsGiven) {
  metrics::Registry registry;
  registry.SetPoolsInUse({{"Agendamento", 2}, {"Fluxo", 1}});
  MetricsText text(registry.Text());
  EXPECT_EQ(text.Type("quorvane_db_pool_connections_in_use"), "gauge");
  EXPECT_EQ(text.Value("quorvane_db_pool_connections_in_use", {{"definition", "Agendamento"}}), 2);
  EXPECT_EQ(text.Value("quorvane_db_pool_connections_in_use", {{"definition", "Fluxo"}}), 1);

  // A new list replaces the one before: "Fluxo", no longer in it, must lose its series instead of
  // keeping its old value, while "Agendamento" stays with a 0.
  registry.SetPoolsInUse({{"Agendamento", 0}});
  text = MetricsText(registry.Text());
  EXPECT_EQ(text.Value("quorvane_db_pool_connections_in_use", {{"definition", "Agendamento"}}), 0);
  EXPECT_EQ(text.Samples("quorvane_db_pool_connections_in_use").size(), 1u);
}

// Two registries are two modules' worth of metrics: nothing is shared between them.
TEST(Metrics, RegistriesShareNothing) {
  metrics::Registry first;
  {
    metrics::Registry second;
    second.Scheduler().Called();
    second.Requests("/ping", "GET").Observe(200, 1ms);
  }
  const MetricsText text(first.Text());
  // The scheduler's counter is present with 0 before anything happens, whereas a request series
  // first appears once a request is observed.
  EXPECT_EQ(text.Value("quorvane_scheduler_calls_total"), 0);
  EXPECT_TRUE(text.Samples("quorvane_http_requests_total").empty());
}

}  // namespace
