// One HTTP request as the pipeline sees it. Built once from the host's request; middlewares attach a parsed body
// and handlers read path and query parameters.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Percent-decodes a URL component; with plus_is_space, "+" becomes a blank (query strings). Invalid escapes stay
// as they are.
std::string UrlDecode(std::string_view text, bool plus_is_space);

// The value of the cookie `name` in a Cookie header ("a=1; b=2"), or an empty text when it is absent.
std::string CookieValue(std::string_view cookie_header, std::string_view name);

class Request {
 public:
  struct Fields {
    std::string method;
    std::string target;  // path and query as on the request line
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string client_address;
  };
  explicit Request(Fields fields);

  const std::string& Method() const { return method_; }
  const std::string& Version() const { return version_; }
  const std::string& ClientAddress() const { return client_address_; }
  // The path without the query, still URL-encoded, as the request line gave it.
  const std::string& PathInfo() const { return path_info_; }

  // Header names are kept in lower case; a header given twice holds both values joined by ", ".
  const std::map<std::string, std::string>& Headers() const { return headers_; }
  // The header's value, or an empty text; the name is matched without regard to case.
  std::string Header(std::string_view name) const;
  std::string ContentType() const { return Header("content-type"); }
  std::string Cookie(std::string_view name) const { return CookieValue(Header("cookie"), name); }

  // Query keys and values URL-decoded; a key given twice holds its values joined by ",".
  const std::map<std::string, std::string>& Query() const { return query_; }
  std::optional<std::string> QueryParam(const std::string& key) const;

  // Named path parameters (":id"), URL-decoded, filled in by the router.
  const std::map<std::string, std::string>& Params() const { return params_; }
  std::optional<std::string> Param(const std::string& name) const;
  void SetParams(std::map<std::string, std::string> params) { params_ = std::move(params); }
  // The route the router matched the path with, as App numbers its routes; nullopt before or without a match.
  std::optional<size_t> RouteIndex() const { return route_index_; }
  void SetRouteIndex(size_t index) { route_index_ = index; }

  const std::string& RawBody() const { return body_; }

  // The body object attached by the JSON body middleware, or nullptr.
  const nlohmann::ordered_json* JsonBody() const { return json_body_ ? &*json_body_ : nullptr; }
  void AttachJsonBody(nlohmann::ordered_json body) { json_body_ = std::move(body); }
  // The raw body attached by the octet-stream middleware, or nullptr.
  const std::string* StreamBody() const { return stream_attached_ ? &body_ : nullptr; }
  void AttachStreamBody() { stream_attached_ = true; }

  // The session object: the verified token's claims, set by the authentication middleware, or nullptr.
  const nlohmann::ordered_json* Session() const { return session_ ? &*session_ : nullptr; }
  void SetSession(nlohmann::ordered_json claims) { session_ = std::move(claims); }

 private:
  std::string method_;
  std::string version_;
  std::string client_address_;
  std::string path_info_;
  std::map<std::string, std::string> headers_;
  std::map<std::string, std::string> query_;
  std::map<std::string, std::string> params_;
  std::optional<size_t> route_index_;
  std::string body_;
  std::optional<nlohmann::ordered_json> json_body_;
  bool stream_attached_ = false;
  std::optional<nlohmann::ordered_json> session_;
};

}  // namespace web
