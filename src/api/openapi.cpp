#include "api/openapi.h"

#include <nlohmann/json.hpp>

namespace api {

// Defined in the source that the build makes from openapi.json.
extern const char kOpenApiDocument[];

std::string_view OpenApiText() {
  return kOpenApiDocument;
}

void ServeOpenApi(web::App& app, std::string_view name) {
  app.Get(name, [document = nlohmann::ordered_json::parse(OpenApiText())](web::Request&, web::Response& response) {
    response.SetStatus(200);
    response.SetContent(document);
  });
}

}  // namespace api
