// The OpenAPI document of the service's routes. It is kept as openapi.json beside this file and compiled into the
// module, so the served document is always the one of the source tree the module was built from.
#pragma once

#include <string_view>

#include "platform/web/app.h"

namespace api {

// The document's text as kept in the source tree.
std::string_view OpenApiText();

// GET <name>: the document as JSON. The start-up routes leave it out of the token check.
void ServeOpenApi(web::App& app, std::string_view name);

}  // namespace api
