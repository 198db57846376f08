// Calls the service makes on its own behalf carry an anonymous token from the platform's authentication service.
// The request built here asks for it; sent as GET, a 204 answer means the token came as the cookie "_token", which
// a later request carries back only to the origin (scheme, host and port) that set it.
#pragma once

#include <memory>
#include <string>

#include "ops/base_url.h"
#include "platform/http/request.h"
#include "platform/settings/reader.h"

namespace ops {

class AnonymousAccess {
 public:
  AnonymousAccess() = delete;

  // The name of the cookie that holds the token.
  static constexpr char kTokenCookie[] = "_token";

  // The request for the resource "anonymous" below `auth_url`, or below base_url.Auth(true) when `auth_url` is
  // blank. A URL without "https" in it asks for a cookie that travels over plain HTTP ("unsecure=S"). Built, not
  // sent; throws only what BaseURL throws.
  static std::unique_ptr<http::Request> GetAnonymousRequest(const std::string& auth_url,
                                                            const BaseURL& base_url = BaseURL());

  // The user that the authentication service writes into anonymous tokens: the deployment setting
  // QUORVANE_ANONYMOUS_USER (or its _FILE form), "anonimo" when it is unset or blank. Throws as
  // settings::Reader::Text does.
  static std::string AnonymousUser(const settings::Reader& reader);
};

}  // namespace ops
