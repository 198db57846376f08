// The OpenAPI document against the module's real route tree: the start-up routes are put together as the module
// does (with the metrics route, which the document always lists), and every route they register must be in the
// document with its method and path, and the document must hold nothing else. A route added without its
// documentation fails here.
#include "api/openapi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "api/pipeline.h"
#include "data/scoped_env.h"
#include "ops/io_utils.h"
#include "ops/quorvane.h"
#include "platform/clock/clock.h"
#include "platform/settings/reader.h"
#include "support/temp_folder.h"

namespace api {
namespace {

using Json = nlohmann::ordered_json;
using RouteSet = std::set<std::pair<std::string, std::string>>;

// "/agendamentos/:id" as the document writes it: "/agendamentos/{id}".
std::string DocumentPath(const std::string& pattern) {
  std::string path;
  for (const auto segment : web::SplitPath(pattern)) {
    path += '/';
    if (segment.starts_with(':')) {
      path += '{' + std::string(segment.substr(1)) + '}';
    } else {
      path += segment;
    }
  }
  return path.empty() ? "/" : path;
}

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class OpenApiTest : public ::testing::Test {
 protected:
  OpenApiTest() : status_("agendamento.so", "1.0.0.0", clocks::RealClock()) {
    std::ofstream(folder_ / "/setup.json") << R"({"urlBase": "http://127.0.0.1:8301/"})";
    env_.Set("QUORVANE_SETUP_FILE", folder_ / "/setup.json");
    env_.Set("QUORVANE_LOG_DIR", folder_.path());
    env_.Set("QUORVANE_TEMP_DIR", folder_.path());
    env_.Set("QUORVANE_TOKEN_KEY", "openapi-test-key");
    env_.Set("QUORVANE_METRICS_TOKEN", "openapi-test-secret");
    // Read as the module reads them when it loads.
    const settings::Reader reader = settings::Reader::Process();
    ops::IOUtils::UseLayoutOverrides(ops::LayoutOverrides::Read(reader));
    Routes(pipeline_, connections_, status_, metrics_, RunNow(), RouteSettings::Read(reader));
  }

  support::TempFolder folder_;
  data::ScopedEnv env_;
  metrics::Registry metrics_;
  db::ConnectionManager connections_;
  const ops::Quorvane status_;
  Pipeline pipeline_;
};

TEST_F(OpenApiTest, DocumentsEveryRegisteredRouteAndNothingElse) {
  const Json document = Json::parse(OpenApiText());
  EXPECT_EQ(document["servers"], Json::parse(R"([{"url": "/quorvane/api"}])"));
  EXPECT_EQ(document["servers"][0]["url"], pipeline_.app.Prefix());

  // The document covers the API's prefix; the console's page lies outside it.
  RouteSet registered;
  RouteSet outside;
  for (const auto& route : pipeline_.app.Routes())
    (route.below_prefix ? registered : outside).emplace(route.method, DocumentPath(route.pattern));
  EXPECT_EQ(outside, (RouteSet{{"GET", "/quorvane/console"}, {"GET", "/quorvane/console/{file}"}}));
  RouteSet documented;
  const std::set<std::string> kMethods = {"get", "put", "post", "delete", "options", "head", "patch", "trace"};
  for (const auto& [path, item] : document["paths"].items()) {
    for (const auto& [key, operation] : item.items())
      if (kMethods.contains(key)) documented.emplace(Upper(key), path);
  }
  for (const auto& [method, path] : registered)
    EXPECT_TRUE(documented.contains({method, path})) << "not in the document: " << method << " " << path;
  for (const auto& [method, path] : documented)
    EXPECT_TRUE(registered.contains({method, path})) << "no such route: " << method << " " << path;
  EXPECT_FALSE(registered.empty());
}

TEST_F(OpenApiTest, IsServedWithoutAToken) {
  web::Request request({"GET", "/quorvane/api/openapi.json", "HTTP/1.1", {}, "", "127.0.0.1"});
  web::Response response;
  pipeline_.app.Handle(request, response);
  response.Finish();
  EXPECT_EQ(response.Status(), 200) << response.Body();
  EXPECT_EQ(Json::parse(response.Body()), Json::parse(OpenApiText()));
}

}  // namespace
}  // namespace api
