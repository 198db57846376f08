// The route tree and the middleware chain. Both are built once at start-up and only read afterwards, so requests
// on many threads share an App without locks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/metrics/metrics.h"
#include "platform/web/http_exception.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace web {

class App;

// Runs the rest of the chain: the next middleware, or the route's handler after the last one.
class Next {
 public:
  void operator()() const;

  // The app whose chain this is, for settings that middlewares share with the host side (the error log).
  const App& Owner() const { return app_; }

 private:
  friend class App;
  Next(const App& app, Request& request, Response& response, size_t index)
      : app_(app), request_(request), response_(response), index_(index) {}

  const App& app_;
  Request& request_;
  Response& response_;
  size_t index_;
};

using Middleware = std::function<void(Request&, Response&, const Next&)>;
using Handler = std::function<void(Request&, Response&)>;

// The segments of a path: "/a/b/" gives a and b; one trailing "/" is not a segment of its own.
std::vector<std::string_view> SplitPath(std::string_view path);

class App {
 public:
  // Every route lies below the prefix, e.g. "/quorvane/api".
  void SetPrefix(std::string prefix);
  const std::string& Prefix() const { return prefix_; }

  // Appends a middleware that runs for every request, in the order of registration.
  void Use(Middleware middleware);

  // Registers a handler; a path segment that begins with ":" is a named parameter. Paths match without regard to
  // case, and one trailing "/" is accepted.
  void Get(std::string_view path, Handler handler) { Add("GET", path, std::move(handler)); }
  void Post(std::string_view path, Handler handler) { Add("POST", path, std::move(handler)); }
  void Put(std::string_view path, Handler handler) { Add("PUT", path, std::move(handler)); }
  void Patch(std::string_view path, Handler handler) { Add("PATCH", path, std::move(handler)); }
  void Delete(std::string_view path, Handler handler) { Add("DELETE", path, std::move(handler)); }
  // Registers a GET handler at a whole path that the prefix does not apply to (pages served beside the API).
  void GetOutsidePrefix(std::string_view full_path, Handler handler) {
    Add("GET", full_path, std::move(handler), false);
  }

  struct RouteEntry {
    std::string method;   // "GET"
    std::string pattern;  // as registered: below the prefix "/agendamentos/:id", else the whole path
    bool below_prefix;
  };
  // Every route in the order of registration, for whoever documents or checks them.
  std::vector<RouteEntry> Routes() const;

  // Where unexpected errors of requests are reported with their text; unset, they are only answered.
  void SetErrorLog(ErrorLog log) { error_log_ = std::move(log); }
  const ErrorLog& GetErrorLog() const { return error_log_; }

  // Counts every request from then on in `registry` (which outlives the app) by its route's template, or as
  // unmatched, with its method and final status, and times it up to the final answer.
  void Measure(metrics::Registry& registry);

  // Makes the routes serve requests; until then the module is not ready.
  void Listen() { listening_ = true; }
  bool Listening() const { return listening_; }

  // Runs the whole pipeline for one request. An unknown path ends in 404 and a known path with another method in
  // 405, both raised as HttpException at the end of the chain, so the middlewares see them like any other error.
  void Handle(Request& request, Response& response) const;

 private:
  friend class Next;
  struct Segment {
    std::string text;  // lower case literal, or the parameter's name
    bool parameter;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    Handler handler;
    std::string pattern;                           // as registered, for the metrics: "/agendamentos/:id"
    bool below_prefix;                             // false: the segments are those of the whole path
    std::unique_ptr<metrics::RouteSeries> series;  // with Measure only
  };
  // The segments of a request's path for both kinds of route: below the prefix (nullopt for a path outside it)
  // and of the whole path.
  struct PathSegments {
    std::optional<std::vector<std::string_view>> below_prefix;
    std::vector<std::string_view> whole;
  };

  void Add(std::string method, std::string_view path, Handler handler, bool below_prefix = true);
  PathSegments SegmentsOf(std::string_view path) const;
  // Whether the route's segments match the path's, with its parameters put in `params` when given.
  static bool Matches(const Route& route, const PathSegments& path, std::map<std::string, std::string>* params);
  // Registers the observer that feeds the metrics with the request's final answer.
  void Observe(Request& request, Response& response) const;
  void RunFrom(size_t index, Request& request, Response& response) const;
  void Dispatch(Request& request, Response& response) const;

  std::string prefix_;
  std::vector<Middleware> middlewares_;
  std::vector<Route> routes_;
  ErrorLog error_log_;
  metrics::Registry* metrics_ = nullptr;
  std::unique_ptr<metrics::RouteSeries> unmatched_;  // requests no route matches
  bool listening_ = false;
};

}  // namespace web
