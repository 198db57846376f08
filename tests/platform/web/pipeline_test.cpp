// The pipeline in process: route matching, the order of the standard middlewares and their rules.
#include <gtest/gtest.h>

#include "platform/status/status.h"
#include "platform/web/app.h"
#include "platform/web/http_exception.h"
#include "platform/web/middlewares.h"

namespace web {
namespace {

// The Content-Type header is added only when a type is given, so a request made without one
// carries no headers at all.
Request Make(std::string method, std::string target, std::string body = "", std::string content_type = "") {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!content_type.empty()) headers.emplace_back("Content-Type", content_type);
  return Request({std::move(method), std::move(target), "HTTP/1.1", std::move(headers), std::move(body), "::1"});
}

struct Answer {
  int status;
  std::string body;
  std::string content_type;
};

// Interrupted counts as a normal end of the request: Finish still runs and the answer prepared
// before the throw is read like any other. Any other exception that leaves the app goes on into
// the test and fails it.
Answer Serve(const App& app, Request request) {
  Response response;
  try {
    app.Handle(request, response);
  } catch (const Interrupted&) {
  }
  response.Finish();
  return {response.Status(), response.Body(), response.Header("Content-Type")};
}

// Each handler answers with its route's name followed by the path parameters, so the body alone
// tells which route was chosen and what it captured.
class RoutesTest : public ::testing::Test {
 protected:
  RoutesTest() {
    app_.SetPrefix("/quorvane/api");
    app_.Use(HandleException());
    // The inner lambda keeps only the pointer to the name. That holds because the names are string
    // literals, which outlive the app.
    const auto echo = [](const char* name) {
      return [name](Request& request, Response& response) {
        std::string text = name;
        for (const auto& [key, value] : request.Params())
          text += " " + key + "=" + value;
        response.Send(text);
      };
    };
    app_.Get("/agendamentos", echo("list"));
    app_.Post("/agendamentos", echo("insert"));
    app_.Get("/agendamentos/:id", echo("get"));
    app_.Delete("/agendamentos/:id", echo("delete"));
    // Registered without a leading slash on purpose: it must match and be listed as "/ping".
    app_.Get("ping", echo("ping"));
  }
  App app_;
};

TEST_F(RoutesTest, MatchesPathsWithoutRegardToCaseAndOneTrailingSlash) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  // Fixed parts match in any case, but a captured value keeps its own ("AbC") and is
  // percent-decoded ("a%20b" gives "a b"). One trailing slash is ignored, two are not, and the
  // prefix must end at a slash, so "/quorvane/apiping" is unknown. HEAD is served by the GET
  // route. A path known under other methods gives 405, an unknown one 404.
  const Case cases[] = {
      {"GET", "/quorvane/api/ping", 200, "ping"},
      {"GET", "/quorvane/api/ping/", 200, "ping"},
      {"GET", "/QUORVANE/Api/PING", 200, "ping"},
      {"GET", "/quorvane/api/ping?x=1", 200, "ping"},
      {"GET", "/quorvane/api/ping//", 404, nullptr},
      {"GET", "/quorvane/api//ping", 404, nullptr},
      {"GET", "/quorvane/apiping", 404, nullptr},
      {"GET", "/ping", 404, nullptr},
      {"GET", "/quorvane/api", 404, nullptr},
      {"GET", "/quorvane/api/agendamentos", 200, "list"},
      {"POST", "/quorvane/api/agendamentos/", 200, "insert"},
      {"GET", "/quorvane/api/agendamentos/42", 200, "get id=42"},
      {"HEAD", "/quorvane/api/agendamentos/42", 200, "get id=42"},
      {"HEAD", "/quorvane/api/agendamentos", 200, "list"},
      {"GET", "/quorvane/api/Agendamentos/AbC/", 200, "get id=AbC"},
      {"GET", "/quorvane/api/agendamentos/a%20b", 200, "get id=a b"},
      {"DELETE", "/quorvane/api/agendamentos/7", 200, "delete id=7"},
      {"GET", "/quorvane/api/agendamentos/7/horarios", 404, nullptr},
      {"PUT", "/quorvane/api/agendamentos", 405, nullptr},
      {"PATCH", "/quorvane/api/agendamentos/7", 405, nullptr},
      {"HEAD", "/quorvane/api/agendamentos/7/horarios", 404, nullptr},
  };
  for (const auto& c : cases) {
    const auto answer = Serve(app_, Make(c.method, c.target));
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
    // A null body marks an error row: the answer must then be JSON with an "error" member,
    // whatever its text.
    if (c.body) {
      EXPECT_EQ(answer.body, c.body) << c.target;
    } else {
      EXPECT_TRUE(nlohmann::json::parse(answer.body).contains("error")) << c.target << ": " << answer.body;
    }
  }
}

TEST_F(RoutesTest, ListsItsRoutesInTheOrderOfRegistrationAsRegistered) {
  std::vector<std::pair<std::string, std::string>> routes;
  for (const auto& route : app_.Routes())
    routes.emplace_back(route.method, route.pattern);
  // Patterns are listed without the prefix, and GET routes bring no extra HEAD entries.
  const std::vector<std::pair<std::string, std::string>> expected = {{"GET", "/agendamentos"},
                                                                     {"POST", "/agendamentos"},
                                                                     {"GET", "/agendamentos/:id"},
                                                                     {"DELETE", "/agendamentos/:id"},
                                                                     {"GET", "/ping"}};
  EXPECT_EQ(routes, expected);
}

// The path fits only the ":id" pattern, so Allow names GET and DELETE in order of registration and
// leaves out the POST of the shorter path.
TEST_F(RoutesTest, MethodNotAllowedNamesTheAllowedMethods) {
  Request request = Make("PUT", "/quorvane/api/agendamentos/1");
  Response response;
  app_.Handle(request, response);
  EXPECT_EQ(response.Status(), 405);
  EXPECT_EQ(response.Header("allow"), "GET, DELETE");
  EXPECT_EQ(response.Body(), R"({"error":"Método não permitido"})");
}

// The pipeline of the service in its order, with a probe after the standard middlewares that records what
// reached it.
class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() {
    app_.SetPrefix("/api");
    // Jhonson is registered first and so wraps the error handler. It can refuse a body before
    // anything else runs, and error answers still leave with its charset.
    app_.Use(Jhonson("UTF-8"));
    app_.Use(OctetStream());
    app_.Use(HandleException());
    // The count rises on the way in, so it shows that the request got this far. The header is set
    // on the way back and is skipped when a handler throws through next().
    app_.Use([this](Request&, Response& response, const Next& next) {
      ++later_middleware_runs_;
      next();
      response.SetHeader("X-Later", "1");
    });
    app_.Post("/echo", [](Request& request, Response& response) {
      // The ordered type keeps "json" before "stream", which the tests rely on when they compare
      // the body as text. JsonBody is null when no JSON was parsed, and that is written as null.
      nlohmann::ordered_json seen;
      seen["json"] = request.JsonBody() ? *request.JsonBody() : nlohmann::ordered_json();
      seen["stream"] = request.StreamBody() != nullptr;
      response.SetContent(seen);
    });
    app_.Delete("/echo", [](Request& request, Response& response) {
      response.SetContent({{"parsed", request.JsonBody() != nullptr}});
    });
    app_.Get("/http-error",
             [](Request&, Response&) { throw HttpException(422, "inválido").Title("Título").Code(7).Hint("dica"); });
    // The status set before the throw must survive: the error handler keeps 404 for this error.
    app_.Get("/error-after-404", [](Request&, Response& response) {
      response.SetStatus(404);
      throw status::Error(status::Kind::kFailed, "não achei");
    });
    app_.Get("/error", [](Request&, Response&) { throw std::runtime_error("falhou no motor"); });
    app_.SetErrorLog([this](std::string_view text) { logged_.emplace_back(text); });
    app_.Get("/text", [](Request&, Response& response) { response.SetContent({{"texto", "ação ✓ \x01"}}); });
  }
  App app_;
  int later_middleware_runs_ = 0;
  std::vector<std::string> logged_;
};

TEST_F(PipelineTest, InvalidJsonStopsTheChainBeforeEverythingElse) {
  // An empty body is invalid too once the type says JSON, and so is text after a complete value.
  for (const char* body : {"{", "", "[1,]", "{\"a\":1} trailing"}) {
    const auto answer = Serve(app_, Make("POST", "/api/echo", body, "application/json"));
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, "Invalid JSON");
  }
  // Zero proves that all four requests ended before the probe.
  EXPECT_EQ(later_middleware_runs_, 0);
}

TEST_F(PipelineTest, RefusesJsonNestedBeyondTheLimit) {
  // The brackets are balanced, 100000 opened and 100000 closed, so the text is valid JSON and only
  // its depth can earn the 400.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(Serve(app_, Make("POST", "/api/echo", deep, "application/json")).status, 400);
}

TEST_F(PipelineTest, ParsesJsonBodiesOfWritesOnly) {
  auto answer = Serve(app_, Make("POST", "/api/echo", R"({"a":"ç"})", "application/json; charset=utf-8"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"json":{"a":"ç"},"stream":false})");
  EXPECT_EQ(answer.content_type, "application/json; charset=UTF-8");

  // The body is broken on purpose: had DELETE bodies been parsed, the answer would be 400 instead
  // of "parsed":false.
  answer = Serve(app_, Make("DELETE", "/api/echo", "{not json", "application/json"));
  EXPECT_EQ(answer.body, R"({"parsed":false})");

  answer = Serve(app_, Make("POST", "/api/echo", "\x01\x02", "application/octet-stream"));
  EXPECT_EQ(answer.body, R"({"json":null,"stream":true})");
}

TEST_F(PipelineTest, ExceptionsBecomeJson) {
  auto answer = Serve(app_, Make("GET", "/api/http-error"));
  EXPECT_EQ(answer.status, 422);
  // Members come in a fixed order, with "error" after "code" although the message is given first,
  // in the constructor.
  EXPECT_EQ(answer.body, R"({"title":"Título","code":7,"error":"inválido","hint":"dica"})");

  answer = Serve(app_, Make("GET", "/api/error-after-404"));
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, R"({"error":"não achei"})");

  // This must stand before the next request: neither the HttpException nor the status error is
  // logged, while the plain exception below is.
  EXPECT_TRUE(logged_.empty());

  answer = Serve(app_, Make("GET", "/api/error"));
  EXPECT_EQ(answer.status, 500);
  // The client gets a general text only; the exception's own message goes to the error log.
  EXPECT_EQ(answer.body, R"({"error":"Erro interno do servidor"})");
  EXPECT_EQ(answer.content_type, "application/json; charset=UTF-8");
  EXPECT_EQ(logged_, std::vector<std::string>{"falhou no motor"});
}

TEST_F(PipelineTest, WritesUtf8AsBytesAndEscapesControlCharacters) {
  EXPECT_EQ(Serve(app_, Make("GET", "/api/text")).body, "{\"texto\":\"ação ✓ \\u0001\"}");
}

TEST_F(PipelineTest, InterruptKeepsThePreparedAnswerAndPassesTheErrorHandler) {
  // A separate app is used, since the interrupting middleware has to sit directly inside the error
  // handler.
  App app;
  app.Use(Jhonson());
  app.Use(HandleException());
  // It never calls Next, so the handler's text must not appear. HandleException must let
  // Interrupted through rather than turn it into a 500, which would replace the 401.
  app.Use([](Request&, Response& response, const Next&) {
    response.SetStatus(401).SetContent({{"error", "Não autorizado"}});
    throw Interrupted();
  });
  app.Get("/x", [](Request&, Response& response) { response.Send("handler"); });
  const auto answer = Serve(app, Make("GET", "/x"));
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.body, R"({"error":"Não autorizado"})");
  EXPECT_EQ(answer.content_type, "application/json; charset=UTF-8");
}

TEST(HttpExceptionTest, WritesOnlyTheMembersThatAreSet) {
  // Unset members are left out rather than written as null, and the status 400 does not appear as
  // "code".
  EXPECT_EQ(HttpException(400, "x").ToJson().dump(), R"({"error":"x"})");
  EXPECT_EQ(HttpException(400, "x").Type("t").Unit("u").Detail("d").ToJson().dump(),
            R"({"type":"t","error":"x","unit":"u","detail":"d"})");
}

}  // namespace
}  // namespace web
