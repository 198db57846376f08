// How a request object turns its base URL, resource and query parameters into the URL it sends.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// Percent-encodes everything but the unreserved characters (letters, digits, "-", ".", "_", "~").
std::string PercentEncode(std::string_view text);

// The base URL, then the resource after exactly one "/" (nothing when the resource is empty), then the
// parameters as "name=value" pairs, percent-encoded and joined by "&", after "?" (or "&" when the URL already
// has a query).
std::string BuildUrl(std::string_view base_url, std::string_view resource,
                     const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace http
