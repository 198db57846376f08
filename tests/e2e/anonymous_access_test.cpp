// The anonymous identity through the real host: the cookie that the real quorvane-dev-auth grants, and a token
// minted for its user, read as any user does and are refused every write, run-now included, with nothing changed.
// Another anonymous user can be configured, and the default one then writes like anyone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/callback_receiver.h"
#include "support/child_process.h"
#include "support/db_fixture.h"
#include "support/host_process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Environment = std::vector<std::pair<std::string, std::string>>;

// Send puts this prefix before each path, so the paths in the tests start at the module's own
// root, such as "/agendamentos".
constexpr const char* kApi = "/quorvane/api";
// Answers are parsed before they are compared with this, so spacing in the body does not matter,
// but an extra field would fail the test.
const Json kRefused = {{"error", "Acesso anônimo não pode alterar agendamentos"}};

// A complete schedule as the API takes it. Json::array keeps "horarios" a list of one object;
// plain braces around a single key and value could be read as an object instead.
Json Schedule(const std::string& descricao) {
  return {{"descricao_age", descricao},
          {"callback_age", "http://127.0.0.1:1/cb"},
          {"status_age", 1},
          {"verbo_http_age", 1},
          {"segunda_age", true},
          {"horarios", Json::array({{{"hora_ora", "08:15:00.000"}}})}};
}

// The host with its scheduler, calling the receiver, on a fresh database holding one schedule.
class AnonymousAccess : public ::testing::Test {
 protected:
  // Members are built in declaration order, so key_, receiver_ and db_ already exist when Options
  // reads them for host_. The schedule row is inserted in the body, after host_ has been
  // constructed.
  explicit AnonymousAccess(const Environment& environment = {}) : host_(Options(environment)) {
    manager_.AddConnectionDef("Agendamento", db_.Definition(support::TestDatabase::kAgendamento));
    db::Connection connection("Agendamento", manager_);
    db::Query insert(&connection);
    insert.Sql().Add(
        "insert into agendamento (descricao_age, status_age, callback_age, url_valida_age, verbo_http_age)");
    insert.Sql().Add("values ('Existente', 0, :callback, true, 1) returning id_age");
    // The callback points at the test's own receiver, so a run of this schedule shows up in
    // receiver_.Calls().
    insert.ParamByName("callback").SetValue(db::Value::String(receiver_.BaseUrl() + "ok"));
    insert.ExecSQL();
    // Kept as text because it is only joined into request paths.
    id_ = insert.FieldByName("id_age").AsString();
  }

  // Runs while host_ is still being initialised, so it may use only members declared before it.
  // The minter gets the same key as the host's environment, which makes the minted tokens
  // verifiable there.
  e2e::HostOptions Options(const Environment& environment) {
    e2e::HostOptions options = e2e::ModuleOptions(db_.WriteSetupFile({{"urlBase", receiver_.BaseUrl()}}));
    options.environment = environment;
    options.environment.emplace_back("QUORVANE_TOKEN_KEY", key_);
    options.token_minter = e2e::MinterFor(key_);
    return options;
  }

  // The "_token" cookie that the development authentication service grants to anyone, signed with the host's key.
  std::string AnonymousCookie() const {
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real port is
    // read from the line the service prints.
    e2e::ChildProcess auth({QUORVANE_DEV_AUTH_BINARY, "serve", "--listen", "127.0.0.1:0"},
                           {{"QUORVANE_TOKEN_KEY", key_}});
    const auto line = auth.WaitForLine("listening on", 60s);
    if (!line) throw std::runtime_error("quorvane-dev-auth did not start:\n" + auth.Stderr());
    const auto port = static_cast<std::uint16_t>(std::stoul(line->substr(line->rfind(':') + 1)));
    const e2e::HttpResponse answer =
        e2e::Fetch("127.0.0.1", port, e2e::HttpRequest("GET", "/api/auth/anonymous?unsecure=S"));
    const std::string cookie = answer.Header("set-cookie").value_or("");
    constexpr std::string_view kName = "_token=";
    if (answer.status != 204 || !cookie.starts_with(kName)) {
      throw std::runtime_error("no anonymous cookie: " + std::to_string(answer.status) + " " + cookie);
    }
    // Cuts the value out before the cookie's attributes. For "_token= abc; Path=/" the name takes
    // 7 characters and the semicolon is at 11, so 4 characters, " abc", remain and the result is
    // "_token=abc". With no semicolon the count is huge and substr takes the rest. A blank value
    // makes the last substr throw, which fails the test.
    const std::string value = cookie.substr(kName.size(), cookie.find(';') - kName.size());
    return "_token=" + value.substr(value.find_first_not_of(' '));
  }

  // One way of presenting an identity. Only header and value are sent; what labels failure
  // messages.
  struct Credential {
    std::string what;
    std::string header;  // "Authorization" or "Cookie"
    std::string value;
  };

  // An empty body means none is sent, and then the Content-Type header is left out too.
  e2e::HttpResponse Send(const std::string& method, const std::string& path, const Credential& credential,
                         const std::string& body = {}) const {
    e2e::HttpRequest request(method, kApi + path, body);
    request.Header(credential.header, credential.value);
    if (!body.empty()) request.Header("Content-Type", "application/json");
    return host_.Send(request);
  }

  Credential BearerOf(const std::string& user) const {
    return {"token of " + user, "Authorization", "Bearer " + host_.Token(user)};
  }

  // Returns the first column of the first row as text, so expected counts are written as strings,
  // such as "2". Each call opens its own connection.
  std::string Scalar(const std::string& sql) {
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    query.Open(sql);
    return query.Fields(0).AsString();
  }

  // The order of these members matters: host_ needs the key, the receiver and the database when it
  // is built, and as a later member it is destroyed before them.
  std::string key_ = e2e::NewTokenKey();
  e2e::CallbackReceiver receiver_;
  support::DbFixture db_;
  db::ConnectionManager manager_;
  e2e::HostProcess host_;
  std::string id_;
};

TEST_F(AnonymousAccess, ReadsButNeverWrites) {
  const std::string schedule = "/agendamentos/" + id_;
  const std::string body = Schedule("Anônimo").dump();
  struct Request {
    std::string method;
    std::string path;
    std::string body;
  };
  // The body is one the host accepts: maria sends the same one below and gets 204. The 403
  // therefore comes from the identity, not from the payload.
  const std::vector<Request> writes = {
      {"POST", "/agendamentos", body},
      {"PUT", schedule, body},
      {"DELETE", schedule, ""},
      {"POST", schedule + "/executar", ""},
      // Routes that take no write at all are refused the same way: the check does not depend on the route.
      {"PATCH", schedule, body},
      {"POST", "/log", ""},
  };
  const std::vector<std::string> reads = {"/agendamentos",         schedule,     schedule + "/proximos",
                                          schedule + "/execucoes", "/execucoes", "/log"};
  // Both ways of carrying the identity are tried, cookie and bearer header, since the rule must
  // hold for each.
  for (const Credential& credential :
       {Credential{"cookie of quorvane-dev-auth", "Cookie", AnonymousCookie()}, BearerOf("anonimo")}) {
    for (const Request& write : writes) {
      const e2e::HttpResponse answer = Send(write.method, write.path, credential, write.body);
      EXPECT_EQ(answer.status, 403) << credential.what << ": " << write.method << " " << write.path << ": "
                                    << answer.body;
      EXPECT_EQ(Json::parse(answer.body), kRefused) << credential.what << ": " << write.method << " " << write.path;
    }
    for (const std::string& read : reads) {
      const e2e::HttpResponse answer = Send("GET", read, credential);
      EXPECT_EQ(answer.status, 200) << credential.what << ": GET " << read << ": " << answer.body;
    }
  }
  // One query detects several kinds of change: a stored POST would give "2 Anônimo", a stored PUT
  // "1 Anônimo", and a DELETE would lose the row.
  EXPECT_EQ(Scalar("select count(*) || ' ' || min(descricao_age) from agendamento"), "1 Existente");
  EXPECT_EQ(Scalar("select count(*) from agendamento_exe"), "0");
  EXPECT_EQ(receiver_.Calls(), 0u);

  // Anyone else writes and runs as before.
  const Credential maria = BearerOf("maria");
  // The run must come before the PUT, because the PUT replaces the callback with one that does not
  // lead to the receiver. 202 only says that the run was accepted, so the call is awaited.
  EXPECT_EQ(Send("POST", schedule + "/executar", maria).status, 202);
  EXPECT_TRUE(receiver_.AwaitCalls(1, 60s)) << host_.Stderr();
  EXPECT_EQ(Send("PUT", schedule, maria, body).status, 204);
  EXPECT_EQ(Scalar("select descricao_age from agendamento"), "Anônimo");
}

// The authentication service of a deployment may write another user into its anonymous tokens.
class ConfiguredAnonymousUser : public AnonymousAccess {
 protected:
  // The setting has to go through the base constructor, because host_ is built there and takes its
  // environment at that point.
  ConfiguredAnonymousUser() : AnonymousAccess({{"QUORVANE_ANONYMOUS_USER", "visitante"}}) {}
};

TEST_F(ConfiguredAnonymousUser, IsTheOneRefused) {
  const std::string body = Schedule("Visitante").dump();
  const e2e::HttpResponse refused = Send("POST", "/agendamentos", BearerOf("visitante"), body);
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(Json::parse(refused.body), kRefused);
  EXPECT_EQ(Send("GET", "/agendamentos", BearerOf("visitante")).status, 200);

  // The body refused above is now accepted, so only the user made the difference. The count of 2
  // is the fixture's row plus this one; had the refused POST been stored, it would be 3.
  const e2e::HttpResponse created = Send("POST", "/agendamentos", BearerOf("anonimo"), body);
  EXPECT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "2");
}

}  // namespace
