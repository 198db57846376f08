/*
 * Builds the unsent request for an anonymous token and picks the user name for such tokens,
 * falling back to a default when the given URL or setting is blank.
 */
#include "ops/anonymous_access.h"

#include <optional>

#include "platform/text/text.h"

namespace ops {

std::unique_ptr<http::Request> AnonymousAccess::GetAnonymousRequest(const std::string& auth_url,
                                                                    const BaseURL& base_url) {
  // Auth reads the setup file, so a non-blank auth_url keeps that file's errors out of this call.
  const std::string url = text::IsBlank(auth_url) ? base_url.Auth(true, false) : auth_url;
  auto request = std::make_unique<http::Request>();
  request->BaseUrl(url).Resource("anonymous");
  if (url.find("https") == std::string::npos) request->AddParam("unsecure", "S");
  return request;
}

std::string AnonymousAccess::AnonymousUser(const settings::Reader& reader) {
  const std::optional<std::string> user = reader.Text("QUORVANE_ANONYMOUS_USER");
  return user && !text::IsBlank(*user) ? *user : "anonimo";
}

}  // namespace ops
