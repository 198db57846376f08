#include "platform/web/app.h"

#include "platform/text/text.h"
#include "platform/web/http_exception.h"

namespace web {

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

void Next::operator()() const {
  app_.RunFrom(index_ + 1, request_, response_);
}

void App::SetPrefix(std::string prefix) {
  while (!prefix.empty() && prefix.back() == '/')
    prefix.pop_back();
  prefix_ = std::move(prefix);
}

void App::Use(Middleware middleware) {
  middlewares_.push_back(std::move(middleware));
}

void App::Add(std::string method, std::string_view path, Handler handler) {
  Route route{std::move(method), {}, std::move(handler)};
  for (const auto part : SplitPath(path)) {
    if (!part.empty() && part.front() == ':') {
      route.segments.push_back({std::string(part.substr(1)), true});
    } else {
      route.segments.push_back({text::ToLower(part), false});
    }
  }
  routes_.push_back(std::move(route));
}

void App::Handle(Request& request, Response& response) const {
  RunFrom(0, request, response);
}

void App::RunFrom(size_t index, Request& request, Response& response) const {
  if (index < middlewares_.size()) {
    middlewares_[index](request, response, Next(*this, request, response, index));
  } else {
    Dispatch(request, response);
  }
}

void App::Dispatch(Request& request, Response& response) const {
  std::string_view path = request.PathInfo();
  const bool under_prefix =
      text::StartsWithIgnoreCase(path, prefix_) && (path.size() == prefix_.size() || path[prefix_.size()] == '/');
  if (!under_prefix) throw HttpException(404, "Rota não encontrada");
  path.remove_prefix(prefix_.size());
  const auto segments = SplitPath(path);

  std::string allowed;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool match = true;
    for (size_t i = 0; i < segments.size() && match; ++i) {
      const auto& segment = route.segments[i];
      if (segment.parameter) {
        params[segment.text] = UrlDecode(segments[i], false);
      } else {
        match = text::EqualsIgnoreCase(segment.text, UrlDecode(segments[i], false));
      }
    }
    if (!match) continue;
    // HEAD is a GET whose body the host leaves out: the same status and headers.
    if (route.method == request.Method() || (route.method == "GET" && request.Method() == "HEAD")) {
      request.SetParams(std::move(params));
      route.handler(request, response);
      return;
    }
    if (allowed.find(route.method) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + route.method;
  }
  if (allowed.empty()) throw HttpException(404, "Rota não encontrada");
  response.SetHeader("Allow", allowed);
  throw HttpException(405, "Método não permitido");
}

}  // namespace web
