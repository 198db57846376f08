/*
 * Holds the routes and middlewares and carries each request through them. Handle starts the chain
 * at index 0, RunFrom gives each middleware a Next that continues at the following index, and
 * Dispatch runs after the last one. Dispatch tries routes in registration order, and the first
 * that fits both path and method answers. With metrics on, an observer is attached before the
 * chain starts and picks the series once the response finishes.
 */
#include "platform/web/app.h"

#include <chrono>

#include "platform/text/text.h"
#include "platform/web/http_exception.h"

namespace web {

// The segments are views into `path`, which must outlive them. Inner empty segments are kept:
// "/a//b" gives "a", "" and "b", while "/" gives none.
std::vector<std::string_view> SplitPath(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  path = text::WithoutTrailingSlash(path);
  std::vector<std::string_view> segments;
  if (path.empty()) return segments;
  while (true) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// A middleware that returns without calling this ends the chain there.
void Next::operator()() const {
  app_.RunFrom(index_ + 1, request_, response_);
}

// SegmentsOf expects the "/" right after the prefix, so the prefix itself must not end in one; "/"
// becomes empty.
void App::SetPrefix(std::string prefix) {
  while (!prefix.empty() && prefix.back() == '/')
    prefix.pop_back();
  prefix_ = std::move(prefix);
}

void App::Use(Middleware middleware) {
  middlewares_.push_back(std::move(middleware));
}

// "/Users/:id" is stored as the literal "users" and the parameter "id", while the pattern keeps
// the registered spelling.
void App::Add(std::string method, std::string_view path, Handler handler, bool below_prefix) {
  Route route{std::move(method), {}, std::move(handler), {}, below_prefix, nullptr};
  for (const auto part : SplitPath(path)) {
    if (!part.empty() && part.front() == ':') {
      route.segments.push_back({std::string(part.substr(1)), true});
    } else {
      route.segments.push_back({text::ToLower(part), false});
    }
    route.pattern.push_back('/');
    route.pattern.append(part);
  }
  // The root path has no segments and would leave the pattern empty.
  if (route.pattern.empty()) route.pattern.push_back('/');
  // Routes added after Measure get their series here and earlier ones get it in Measure, so with
  // metrics on no route lacks one; Observe dereferences it unchecked.
  if (metrics_ != nullptr) route.series = std::make_unique<metrics::RouteSeries>(*metrics_, route.pattern);
  routes_.push_back(std::move(route));
}

std::vector<App::RouteEntry> App::Routes() const {
  std::vector<RouteEntry> entries;
  entries.reserve(routes_.size());
  for (const auto& route : routes_)
    entries.push_back({route.method, route.pattern, route.below_prefix});
  return entries;
}

void App::Measure(metrics::Registry& registry) {
  metrics_ = &registry;
  unmatched_ = std::make_unique<metrics::RouteSeries>(registry, metrics::kUnmatchedRoute);
  for (auto& route : routes_)
    route.series = std::make_unique<metrics::RouteSeries>(registry, route.pattern);
}

void App::Handle(Request& request, Response& response) const {
  if (metrics_ != nullptr) Observe(request, response);
  RunFrom(0, request, response);
}

void App::Observe(Request& request, Response& response) const {
  // The start time is taken now, not at the finish. The app and the request are held by reference
  // and must live until the response finishes.
  response.OnFinish([this, &request, started = std::chrono::steady_clock::now()](Response& finished) {
    // The router noted the route it matched; a request answered before it (a refused token, a preflight) is
    // matched by its path alone here.
    std::optional<size_t> index = request.RouteIndex();
    // The method is not compared here, so a path shared by several methods counts under the first
    // route registered for it.
    if (!index) {
      const PathSegments segments = SegmentsOf(request.PathInfo());
      for (size_t i = 0; i < routes_.size() && !index; ++i) {
        if (Matches(routes_[i], segments, nullptr)) index = i;
      }
    }
    metrics::RouteSeries& series = index ? *routes_[*index].series : *unmatched_;
    series.For(request.Method()).Observe(finished.Status(), std::chrono::steady_clock::now() - started);
  });
}

void App::RunFrom(size_t index, Request& request, Response& response) const {
  if (index < middlewares_.size()) {
    middlewares_[index](request, response, Next(*this, request, response, index));
  } else {
    Dispatch(request, response);
  }
}

App::PathSegments App::SegmentsOf(std::string_view path) const {
  PathSegments segments{std::nullopt, SplitPath(path)};
  // The prefix must end at a segment boundary: "/api" covers "/api" and "/api/x" but not "/apix".
  const bool under_prefix =
      text::StartsWithIgnoreCase(path, prefix_) && (path.size() == prefix_.size() || path[prefix_.size()] == '/');
  if (under_prefix) segments.below_prefix = SplitPath(path.substr(prefix_.size()));
  return segments;
}

bool App::Matches(const Route& route, const PathSegments& path, std::map<std::string, std::string>* params) {
  if (route.below_prefix && !path.below_prefix) return false;
  const std::vector<std::string_view>& segments = route.below_prefix ? *path.below_prefix : path.whole;
  if (route.segments.size() != segments.size()) return false;
  // Segments are decoded one by one after the split, so an encoded slash stays inside its segment.
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = route.segments[i];
    if (segment.parameter) {
      if (params != nullptr) (*params)[segment.text] = UrlDecode(segments[i], false);
    } else if (!text::EqualsIgnoreCase(segment.text, UrlDecode(segments[i], false))) {
      return false;
    }
  }
  return true;
}

void App::Dispatch(Request& request, Response& response) const {
  const PathSegments segments = SegmentsOf(request.PathInfo());
  std::string allowed;
  for (size_t index = 0; index < routes_.size(); ++index) {
    const Route& route = routes_[index];
    // Fresh for each route, because a failed match can leave parameters behind: "/:id/edit" tried
    // on "/5/view" has already stored id.
    std::map<std::string, std::string> params;
    if (!Matches(route, segments, &params)) continue;
    // The first path match is noted even if its method differs, so a 405 is still measured under a
    // route; the route that answers replaces it below.
    if (!request.RouteIndex()) request.SetRouteIndex(index);
    // HEAD is a GET whose body the host leaves out: the same status and headers.
    if (route.method == request.Method() || (route.method == "GET" && request.Method() == "HEAD")) {
      request.SetParams(std::move(params));
      request.SetRouteIndex(index);
      route.handler(request, response);
      return;
    }
    // Each method is listed once. The substring test is enough because none of the registered
    // method names contains another.
    if (allowed.find(route.method) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + route.method;
  }
  // No method was collected, so no route matched the path.
  if (allowed.empty()) throw HttpException(404, "Rota não encontrada");
  // The exception carries only a status and JSON, so the header goes on the response before the
  // throw.
  response.SetHeader("Allow", allowed);
  throw HttpException(405, "Método não permitido");
}

}  // namespace web
