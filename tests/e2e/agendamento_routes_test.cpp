// The schedule resource through the real host and module over loopback, on fresh databases, with signed tokens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "platform/jwt/token.h"
#include "platform/text/text.h"
#include "support/db_fixture.h"
#include "support/file_text.h"
#include "support/host_process.h"
#include "support/repeated.h"

namespace {

using Json = nlohmann::ordered_json;
using e2e::HttpRequest;
using e2e::HttpResponse;

constexpr const char* kBase = "/quorvane/api/agendamentos";
using Environment = std::vector<std::pair<std::string, std::string>>;

// The service on the fixture's databases without its scheduler, with further settings.
e2e::HostOptions ServiceOptions(const support::DbFixture& db, const std::string& token_key,
                                const Environment& environment = {}) {
  e2e::HostOptions options = e2e::ModuleOptions(db.WriteSetupFile());
  options.environment = {{"QUORVANE_SCHEDULER", "off"}, {"QUORVANE_TOKEN_KEY", token_key}};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.token_minter = e2e::MinterFor(token_key);
  return options;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own key, databases
// and host process. A test acts through HTTP with Send, SendAs or Create and then checks the
// outcome behind the host's back with Scalar, which reads the same database through the fixture's
// own connection manager.
class AgendamentoRoutes : public ::testing::Test {
 protected:
  // The default argument is what lets TEST_F construct the fixture without parameters, while a
  // derived fixture can pass further settings. The host is started in the initializer list, so its
  // settings are fixed before a test body runs.
  explicit AgendamentoRoutes(const Environment& environment = {}) : host_(ServiceOptions(db_, key_, environment)) {
    manager_.AddConnectionDef("Agendamento", db_.Definition(support::TestDatabase::kAgendamento));
  }

  HttpResponse Send(std::string method, const std::string& path, const std::string& body = {}) {
    return SendAs(std::move(method), path, body, host_.Token("maria"));
  }

  // A request with a token of these claims (besides "iat" and "exp"), signed with the host's key.
  HttpResponse SendAs(std::string method, const std::string& path, const std::string& body, const Json& claims,
                      const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    // JWT times are whole seconds since the Unix epoch, hence the cast. The two claims are written
    // after the caller's claims are copied, so they win over members of the same name, and the
    // token is valid for 600 seconds, ten minutes, from now.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The caller's claims are an ordered_json, a different type from nlohmann::json, so they are
    // carried over by way of their text.
    nlohmann::json signed_claims = nlohmann::json::parse(claims.dump());
    signed_claims["iat"] = now;
    signed_claims["exp"] = now + 600;
    return SendAs(std::move(method), path, body, jwt::Sign(jwt::Algorithm::kHs256, signed_claims, key_), headers);
  }

  // This overload does the sending for the other one and for Send. It takes a finished token as a
  // string, whereas a Json argument selects the overload that signs claims first. Extra headers
  // are added after Authorization and Content-Type.
  HttpResponse SendAs(std::string method, const std::string& path, const std::string& body, const std::string& token,
                      const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    HttpRequest request(std::move(method), path, body);
    request.Header("Authorization", "Bearer " + token);
    // Requests without a body, such as the reads, carry no Content-Type.
    if (!body.empty()) request.Header("Content-Type", "application/json");
    for (const auto& [name, value] : headers)
      request.Header(name, value);
    return host_.Send(request);
  }

  // A status other than 201 is recorded with EXPECT because ASSERT can only be used in functions
  // that return void. The body is parsed in any case, so an answer that is not JSON ends the test
  // with the parser's exception.
  Json Create(const Json& body) {
    const HttpResponse answer = Send("POST", kBase, body.dump());
    EXPECT_EQ(answer.status, 201) << answer.body;
    return Json::parse(answer.body);
  }

  // Gives the first column of the first row as text, which is why the tests compare counts with
  // strings such as "1". A new connection is opened for each call, so the value is read outside
  // the host's sessions.
  std::string Scalar(const std::string& sql) {
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    query.Open(sql);
    return query.Fields(0).AsString();
  }

  // `count` schedules with long texts, numbered from 0 in their descriptions and callbacks.
  void InsertSchedules(int count) {
    // The row numbers come from two short recursions instead of one long one, since Firebird
    // limits how deep a recursion may go. h runs from 0 to 199 and u from 0 to 99, and h * 100 + u
    // gives 0 to 19999: 20000 rows is the most this can insert, and a larger count would add no
    // more. The texts are padded to 100 and 255 characters, and columns that are not named here,
    // such as terca_age, keep their defaults.
    Execute(
        "insert into agendamento (descricao_age, status_age, callback_age, verbo_http_age, segunda_age) "
        "with recursive h (i) as (select 0 from " +
        support::OneRowTable() +
        " union all select i + 1 from h where i < 199), "
        "u (i) as (select 0 from " +
        support::OneRowTable() +
        " union all select i + 1 from u where i < 99), "
        "n (i) as (select h.i * 100 + u.i from h cross join u) "
        "select rpad('Agendamento ' || i || ' ', 100, 'x'), 1, rpad('http://127.0.0.1:9/' || i || '/', 255, 'y'), 1, "
        "true from n where i < " +
        std::to_string(count));
  }

  // The host's statements with an open cursor whose rows are not all read yet, seen in a snapshot of this moment.
  std::int64_t StalledCursors() {
    db::Connection connection("Agendamento", manager_);
    // The explicit transaction fixes the moment the monitoring tables show. Because each call has
    // its own, a caller that polls sees fresh numbers instead of the first picture again.
    connection.StartTransaction();
    db::Query query(&connection);
    query.Open("select count(*) from mon$statements where mon$state = 2 and mon$attachment_id <> current_connection");
    const std::int64_t stalled = query.Fields(0).AsLargeInt();
    connection.Commit();
    return stalled;
  }

  // Waits for StalledCursors to become `wanted`; false when it has not within a minute.
  bool AwaitStalledCursors(std::int64_t wanted) {
    // The steady clock is used so that a change of the system time cannot stretch or cut the wait.
    // The state is looked at before the deadline is checked, so a count that is right at once
    // returns without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The count must be equal to the wanted one, not just reach it: waiting for 1 also means that
    // no second cursor of another attachment is open at that moment.
    while (StalledCursors() != wanted) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Ends the host's connections whose statement waits on a lock held by another transaction, once there is one;
  // false when none has waited within a minute. Each look runs in a transaction of its own: Firebird's monitoring
  // tables show the moment their transaction first read them.
  bool EndWaitingWrites() {
    // Firebird's monitoring shows no lock waits: a write of another attachment that is running is the one waiting.
    const std::string firebird_write =
        "mon$state = 1 and mon$attachment_id <> current_connection and (mon$sql_text containing 'insert into' or "
        "mon$sql_text containing 'update ')";
    const bool pg = support::Target().PostgreSql();
    // Both variants leave out the session that asks. Without that, the Firebird query could count
    // itself, since its own text contains the words it searches for and it is running while it
    // looks.
    const std::string waiting =
        pg ? "select count(*) from pg_stat_activity where wait_event_type = 'Lock' and pid <> pg_backend_pid()"
           : "select count(*) from mon$statements where " + firebird_write;
    // PostgreSQL ends a session through a function called in a select, while Firebird does it by
    // deleting the session's row from its attachments table. The first therefore returns a row and
    // the second does not, which decides how the statement is run below.
    const std::string end =
        pg ? "select count(pg_terminate_backend(pid)) from pg_stat_activity where wait_event_type = 'Lock' and "
             "pid <> pg_backend_pid()"
           : "delete from mon$attachments where mon$attachment_id in (select mon$attachment_id from mon$statements "
             "where " +
                 firebird_write + ")";
    db::Connection connection("Agendamento", manager_);
    // With rows set, the statement is opened and the first field of its result returned; otherwise
    // it is only executed and the result stays empty. The value is copied to a string before the
    // commit, so it no longer depends on the cursor.
    const auto in_own_transaction = [&connection](const std::string& sql, bool rows) {
      connection.StartTransaction();
      db::Query query(&connection);
      query.Sql().SetText(sql);
      std::string result;
      if (rows) {
        query.Open();
        result = query.Fields(0).AsString();
      } else {
        query.ExecSQL();
      }
      connection.Commit();
      return result;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The count arrives as text, so "0" means that nothing waits yet. The loop leaves as soon as
    // at least one write is seen waiting, and only then is a connection ended; doing it earlier
    // could find nothing to end and leave the write running.
    while (in_own_transaction(waiting, true) == "0") {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The pg flag doubles as the argument that says whether rows come back: true for the
    // PostgreSQL select, false for the Firebird delete.
    in_own_transaction(end, pg);
    return true;
  }

  // What the host wrote to its application log files.
  std::string ApplicationLog() const {
    std::string text;
    // The order in which a directory is walked is unspecified, so the joined text is fit for
    // searching for a phrase but not for judging the order of entries across files. The iterator
    // throws if the directory does not exist.
    for (const auto& file : std::filesystem::directory_iterator(host_.Home() / "app" / "logs"))
      text += support::ReadFile(file.path());
    return text;
  }

  // For statements that return no rows. No transaction is started here, unlike in StalledCursors;
  // the tests rely on the change being visible to the host's connections as soon as this returns.
  void Execute(const std::string& sql) {
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    query.Sql().SetText(sql);
    query.ExecSQL();
  }

  // The order of these four members matters. They are constructed from top to bottom, and the
  // host's options need the key and the setup file of the databases. They are destroyed from
  // bottom to top, so the host goes before the connection manager and the databases it works on.
  std::string key_ = e2e::NewTokenKey();
  support::DbFixture db_;
  db::ConnectionManager manager_;
  e2e::HostProcess host_;
};

// A valid body that the tests vary in one place. It has exactly one time, which the counts
// elsewhere depend on: one create stores one row in agendamento and one in agendamento_hora.
// Json::array is spelled out so that the nested braces become a list holding one object.
Json Schedule(const std::string& descricao) {
  return {{"descricao_age", descricao},
          {"callback_age", "http://127.0.0.1:1/cb"},
          {"status_age", 1},
          {"verbo_http_age", 1},
          {"segunda_age", true},
          {"terca_age", false},
          {"horarios", Json::array({{{"hora_ora", "08:15:00.000"}}})}};
}

TEST_F(AgendamentoRoutes, TheFiveRoutesAndTheirAnswers) {
  Json body = Schedule("Relatório diário");
  // The key and url_valida_age are sent on purpose although the client may not set them. The
  // create still succeeds, and the checks below show that the values sent were dropped and not
  // stored. In a fresh database the identity would not reach 777 by itself.
  body["id_age"] = 777;
  body["url_valida_age"] = true;
  const Json created = Create(body);
  ASSERT_TRUE(created.contains("id_age"));
  const std::string id = std::to_string(created["id_age"].get<std::int64_t>());
  EXPECT_NE(created["id_age"], 777);
  EXPECT_NE(created["url_valida_age"], true);
  EXPECT_EQ(created["descricao_age"], "Relatório diário");
  EXPECT_EQ(created["login_inc_age"], "maria");
  EXPECT_TRUE(created["dta_inc_age"].is_string());
  EXPECT_TRUE(created["login_alt_age"].is_null());
  ASSERT_EQ(created["horarios"].size(), 1u);
  EXPECT_EQ(created["horarios"][0]["hora_ora"], "08:15:00.000");
  EXPECT_TRUE(created["horarios"][0].contains("id_ora"));
  // The time shows its own key but not the column that ties it to the schedule.
  EXPECT_FALSE(created["horarios"][0].contains("id_age_ora"));

  HttpResponse answer = Send("GET", std::string(kBase) + "/" + id);
  ASSERT_EQ(answer.status, 200);
  // An ordered_json compares objects member by member in their order, so the read must give the
  // same values as the create's answer and in the same sequence.
  EXPECT_EQ(Json::parse(answer.body), created);

  // Keys are whole numbers of the 64-bit range; any other text names no schedule.
  const char* const kNoKeys[] = {
      "424242", "abc", "-1", "+1", "9223372036854775808", "9999999999999999999", "99999999999999999999"};
  // 9223372036854775808 is one more than the largest signed 64-bit number, and the longest text is
  // beyond the unsigned range as well, so a parser that wraps round would be caught. A read of
  // such a key answers 200 with an empty object, unlike the PUT and DELETE further down, which
  // answer 404.
  for (const std::string missing : kNoKeys) {
    answer = Send("GET", std::string(kBase) + "/" + missing);
    EXPECT_EQ(answer.status, 200) << missing;
    EXPECT_EQ(answer.body, "{}") << missing;
  }

  // The body names only one column to change, plus a key that must be ignored. The read that
  // follows shows that an update is partial: the description and the times that were not sent keep
  // their values, and login_alt_age, null until now, takes the token's user.
  answer = Send("PUT", std::string(kBase) + "/" + id, R"({"status_age": 0, "id_age": 5})");
  EXPECT_EQ(answer.status, 204) << answer.body;
  EXPECT_EQ(answer.body, "");
  const Json changed = Json::parse(Send("GET", std::string(kBase) + "/" + id).body);
  EXPECT_EQ(changed["status_age"], 0);
  EXPECT_EQ(changed["descricao_age"], "Relatório diário");
  EXPECT_EQ(changed["id_age"], created["id_age"]);
  EXPECT_EQ(changed["login_alt_age"], "maria");
  EXPECT_EQ(changed["horarios"], created["horarios"]);

  answer = Send("GET", kBase);
  ASSERT_EQ(answer.status, 200);
  const Json list = Json::parse(answer.body);
  EXPECT_EQ(list["records"], 1);
  ASSERT_EQ(list["data"].size(), 1u);
  // The list is a shorter form of the resource: the times and the audit columns appear only when a
  // single schedule is read.
  EXPECT_FALSE(list["data"][0].contains("horarios"));
  EXPECT_FALSE(list["data"][0].contains("login_inc_age"));
  // With this parameter the count is not made and "records" is 0, although the table holds one
  // row.
  EXPECT_EQ(Json::parse(Send("GET", std::string(kBase) + "?ignore-recordcount=S").body)["records"], 0);

  for (const char* method : {"PUT", "DELETE"}) {
    for (const std::string missing : kNoKeys) {
      answer = Send(method, std::string(kBase) + "/" + missing, R"({"status_age": 1})");
      EXPECT_EQ(answer.status, 404) << method << " " << missing;
      EXPECT_EQ(Json::parse(answer.body), (Json{{"error", "Registro não encontrado"}})) << method << " " << missing;
    }
  }

  answer = Send("DELETE", std::string(kBase) + "/" + id);
  EXPECT_EQ(answer.status, 204) << answer.body;
  // Repeating the deletion shows that the row is really gone, since the second call finds nothing
  // to delete.
  EXPECT_EQ(Send("DELETE", std::string(kBase) + "/" + id).status, 404);
  EXPECT_EQ(Json::parse(Send("GET", kBase).body), (Json{{"data", Json::array()}, {"records", 0}}));
}

// A client that reads an answer at its own pace, with a receive buffer so small that the host soon waits for it.
class SlowReader {
 public:
  SlowReader(std::uint16_t port, const std::string& request) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The buffer must be set before connect, because TCP agrees on its window scaling in the
    // handshake. With a window this small the host's own send buffer fills soon, and its writes
    // then wait for this reader.
    const int size = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test program. A request that is sent only in part counts as a failure
    // too.
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("send");
    }
  }
  ~SlowReader() { Close(); }

  // Reads until `text` has arrived, or to the end when it is empty or never comes.
  std::string Read(std::string_view text = {}) {
    // The bytes pile up in received_ over several calls, and the whole of it is returned,
    // including what came after the text. A text that has already arrived is found without reading
    // again. The loop ends at 0, an orderly close by the host, and at a negative result, such as a
    // reset.
    char chunk[4096];
    while (text.empty() || received_.find(text) == std::string::npos) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      received_.append(chunk, static_cast<size_t>(got));
    }
    return received_;
  }
  // Goes away with unread bytes, which resets the connection.
  void Close() {
    // Setting the descriptor to -1 makes a second call harmless: the destructor also runs Close
    // after a test has called it, and by then the number could belong to another open file.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string received_;
};

// This is also the most that InsertSchedules can create. Each row has at least 100 + 255
// characters of text, so the answer is more than 7 million bytes.
constexpr int kLongList = 20000;  // far beyond the socket buffers

TEST_F(AgendamentoRoutes, TheWholeTableIsWrittenInItsJsonForm) {
  InsertSchedules(kLongList);
  // The fixed sort makes positions comparable: the page requested below can be checked against the
  // same stretch of this list only if both use one order.
  const HttpResponse answer = Send("GET", std::string(kBase) + "?ignore-pagination=S&sort=id_age");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("content-type"), "application/json; charset=UTF-8");
  const Json list = Json::parse(answer.body);
  // Parsing and writing again gives the same bytes only if the answer has no extra blanks, keeps
  // its member order and escapes text as the JSON library does. It guards an answer that is
  // written piece by piece.
  EXPECT_EQ(list.dump(), answer.body);  // compact, in the order of its members
  EXPECT_EQ(list["records"], kLongList);
  ASSERT_EQ(list["data"].size(), static_cast<size_t>(kLongList));
  // The page must hold the rows at positions 12345 to 12394 of the whole list, so the offset
  // counts rows from 0.
  const Json page = Json::parse(Send("GET", std::string(kBase) + "?limit=50&offset=12345&sort=id_age").body);
  ASSERT_EQ(page["data"].size(), 50u);
  for (size_t i = 0; i < 50; ++i)
    EXPECT_EQ(page["data"][i], list["data"][12345 + i]) << i;
  const Json& last = list["data"].back();
  // The 13 stands for the word "Agendamento", which has 11 letters, and the blank on each side of
  // the number. For 19999 that leaves 100 - 13 - 5 = 82 letters x.
  EXPECT_EQ(last["descricao_age"], "Agendamento " + std::to_string(kLongList - 1) + " " +
                                       std::string(100 - 13 - std::to_string(kLongList - 1).size(), 'x'));
  EXPECT_EQ(last["segunda_age"], true);
  // The insert gave no value for Tuesday, and the answer must show that as null, not as false.
  EXPECT_TRUE(last["terca_age"].is_null());
  std::vector<std::string> keys;
  for (const auto& [key, value] : last.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id_age", "descricao_age", "status_age", "callback_age", "url_valida_age",
                                            "verbo_http_age", "segunda_age", "terca_age", "quarta_age", "quinta_age",
                                            "sexta_age", "sabado_age", "domingo_age"}));
}

// Mid-answer the host holds the list's cursor open; a client that goes away, or a connection to the database that is
// killed, ends the answer and lets go of it, and the host serves the next requests.
TEST_F(AgendamentoRoutes, AnAnswerCutShortLetsGoOfItsCursor) {
  if (support::Target().PostgreSql()) GTEST_SKIP() << "watches the host's open cursors in Firebird's monitoring tables";
  InsertSchedules(kLongList);
  // The request is written by hand because SlowReader works on a bare socket. The blank line at
  // its end completes it, as a GET has no body.
  const std::string request = "GET " + std::string(kBase) +
                              "?ignore-pagination=S HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              host_.Token("maria") + "\r\n\r\n";
  {
    // Reading stops after the headers, so most of the body is still to come. Waiting for one
    // stalled cursor makes sure that the host is stuck in the middle of the list; closing earlier
    // could hit it before the query was opened, and nothing would be proved.
    SlowReader gone(host_.Port(), request);
    EXPECT_EQ(gone.Read("\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
    ASSERT_TRUE(AwaitStalledCursors(1));
    gone.Close();
    EXPECT_TRUE(AwaitStalledCursors(0));
  }
  {
    SlowReader cut(host_.Port(), request);
    EXPECT_EQ(cut.Read("\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
    ASSERT_TRUE(AwaitStalledCursors(1));
    // The engine's way of killing an attachment: the host's next read of rows fails.
    db::Connection connection("Agendamento", manager_);
    connection.StartTransaction();
    db::Query kill(&connection);
    // The condition is the same as in StalledCursors, so the statement ends the attachment that
    // was just seen holding the cursor. The client stays connected this time, and the failure
    // comes from the database side.
    kill.Sql().SetText(
        "delete from mon$attachments where mon$attachment_id in (select mon$attachment_id from mon$statements where "
        "mon$state = 2 and mon$attachment_id <> current_connection)");
    kill.ExecSQL();
    connection.Commit();
    // Reading on empties the buffers, which lets the host continue and run into the lost
    // connection. The status line with 200 has already been sent by then, so the missing last
    // chunk is the only sign to the client that the list is incomplete.
    const std::string received = cut.Read();        // to the end: the host closes the connection
    EXPECT_FALSE(received.ends_with("0\r\n\r\n"));  // no last chunk: the body is cut short
    EXPECT_TRUE(AwaitStalledCursors(0));
  }
  // Asking for the whole list again makes the host open a new cursor after both failures and run
  // it to its end.
  const HttpResponse after = Send("GET", std::string(kBase) + "?ignore-pagination=S");
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(Json::parse(after.body)["records"], kLongList);
  EXPECT_EQ(host_.Stderr().find("AddressSanitizer"), std::string::npos);
}

TEST_F(AgendamentoRoutes, WritesLeaveTheirChangeLogRows) {
  // The writes run in the order create, update, empty update, delete, and the expected string
  // below follows from it. The create logs two rows, one for the schedule and one for its time.
  // The update and the delete log one each, so the time that goes with the deleted schedule gets
  // no row of its own.
  const std::string id = std::to_string(Create(Schedule("Com log"))["id_age"].get<std::int64_t>());
  ASSERT_EQ(Send("PUT", std::string(kBase) + "/" + id, R"({"descricao_age": "Com log novo"})").status, 204);
  ASSERT_EQ(Send("PUT", std::string(kBase) + "/" + id, R"({})").status, 204);  // audit columns only: no row
  ASSERT_EQ(Send("DELETE", std::string(kBase) + "/" + id).status, 204);
  std::string rows;
  {
    db::Connection connection("Agendamento", manager_);
    db::Query query(&connection);
    // Sorting by the log's key gives the order in which the rows were written. The leading digit
    // of each entry is 0 for the create, 1 for the update and 2 for the delete.
    for (query.Open("select acao_log || ':' || tabela_log || ':' || usuario_log from agendamento_log order by id_log");
         !query.Eof(); query.Next())
      rows += (rows.empty() ? "" : " ") + query.Fields(0).AsString();
  }
  EXPECT_EQ(rows, "0:AGENDAMENTO:maria 0:AGENDAMENTO_HORA:maria 1:AGENDAMENTO:maria 2:AGENDAMENTO:maria");
  const Json update = Json::parse(Scalar("select texto_log from agendamento_log where acao_log = 1"));
  // The first entry identifies the row and has only a value, as the key does not change; the
  // second holds the old and the new text of the changed column. Columns that stayed the same are
  // not listed.
  ASSERT_EQ(update["alteracoes"].size(), 2u) << update.dump();
  EXPECT_EQ(update["alteracoes"][0]["valor"], id);
  EXPECT_FALSE(update["alteracoes"][0].contains("novo"));
  EXPECT_EQ(update["alteracoes"][1]["valor"], "Com log");
  EXPECT_EQ(update["alteracoes"][1]["novo"], "Com log novo");
}

TEST_F(AgendamentoRoutes, BadWritesAreAnsweredWith400) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // The two mistakes have answers of different shape: a broken rule gives an array of messages
  // with a field, here in capitals, and a body that is not an object gives a single error object.
  // A client has to handle both.
  const Case cases[] = {
      {"required rule of the dictionary", R"({"callback_age": "http://x/"})",
       R"([{"field":"DESCRICAO_AGE","error":"Informe a descrição do agendamento."}])"},
      {"not an object", "[1, 2]", R"({"error":"O corpo da requisição deve ser um objeto JSON"})"},
  };
  for (const Case& c : cases) {
    const HttpResponse answer = Send("POST", kBase, c.body);
    EXPECT_EQ(answer.status, 400) << c.name;
    EXPECT_EQ(answer.body, c.expected) << c.name;
  }
  // Counting the rows shows that the refusals came without anything being stored.
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
}

// A write whose database connection is lost midway is no mistake of the client's: it is answered as a failed read
// is, 500 with the fixed text, and the engine's text goes to the application log only. Each write waits on a row
// that this test holds in a transaction of its own, and the host's connection is ended while it waits.
TEST_F(AgendamentoRoutes, AWriteThatLosesItsConnectionIs500AndOnlyTheLogHasTheEnginesText) {
  const std::int64_t id = Create(Schedule("Existente"))["id_age"].get<std::int64_t>();
  const std::string path = std::string(kBase) + "/" + std::to_string(id);
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    std::string hold;  // the statement, left uncommitted, that the host's write waits on
  };
  // Both engines make a write wait when another open transaction has touched the same key or row.
  // For the create, the row just stored has the key id, so the next one is expected to get id + 1,
  // and an uncommitted row with that key blocks it. This relies on no other create having used up
  // a number in between.
  const Case cases[] = {
      // The key the identity gives next, taken by a row not committed yet: the create waits on the primary key.
      {"create", "POST", kBase, Schedule("Perdido").dump(),
       "insert into agendamento (id_age, descricao_age, callback_age) values (" + std::to_string(id + 1) +
           ", 'Reservado', 'http://127.0.0.1:1/')"},
      {"update", "PUT", path, R"({"descricao_age": "Perdido"})",
       "update agendamento set descricao_age = 'Segurado' where id_age = " + std::to_string(id)},
  };
  for (const Case& c : cases) {
    // Each case has its own connection and transaction, which stay open over the whole exchange.
    // Committing or ending them early would release the lock and let the host's write go through.
    db::Connection holder("Agendamento", manager_);
    holder.StartTransaction();
    db::Query hold(&holder);
    hold.Sql().SetText(c.hold);
    hold.ExecSQL();
    // The request blocks until the host answers, so it runs on another thread while this one looks
    // for the waiting write and ends its connection.
    auto answer = std::async(std::launch::async, [&] { return Send(c.method, c.path, c.body); });
    ASSERT_TRUE(EndWaitingWrites()) << c.name << ": the write never waited on the held row";
    // The answer is collected before the rollback. In the other order the lock would be released
    // while the request might still be under way, and the 500 could no longer be put down to the
    // lost connection.
    const HttpResponse got = answer.get();
    holder.Rollback();
    EXPECT_EQ(got.status, 500) << c.name << ": " << got.body;
    EXPECT_EQ(got.body, R"({"error":"Erro interno do servidor"})") << c.name;
  }
  // Each engine's client library has its own words for a lost connection. The answers were
  // compared as a whole above, so this text must appear in the log and cannot be in the body.
  const std::string engine_text =
      support::Target().PostgreSql() ? "server closed the connection unexpectedly" : "connection shutdown";
  const std::string log = ApplicationLog();
  EXPECT_NE(log.find("Erro interno do servidor: "), std::string::npos) << log;
  EXPECT_NE(log.find(engine_text), std::string::npos) << log;

  // Nothing was written, and the host writes again on a new connection.
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "1");
  EXPECT_EQ(Scalar("select descricao_age from agendamento"), "Existente");
  const HttpResponse after = Send("PUT", path, R"({"descricao_age": "Depois"})");
  EXPECT_EQ(after.status, 204) << after.body;
  EXPECT_EQ(Scalar("select descricao_age from agendamento"), "Depois");
}

// A write that breaks a rule of the schema is the client's mistake: 400 with the engine's words for the rule, or the
// service's own words for a reference that forbids a deletion.
TEST_F(AgendamentoRoutes, AWriteThatBreaksARuleOfTheSchemaIs400) {
  // The rule and the referencing table are added straight to this test's database. The service has
  // no check of its own for them, so the refusals must come from the engine.
  Execute("alter table agendamento add constraint ck_agendamento_proibida check (descricao_age <> 'Proibida')");
  Execute(
      "create table agendamento_nota (id_not integer not null primary key, id_age_not bigint not null "
      "references agendamento (id_age))");
  const std::string id = std::to_string(Create(Schedule("Referenciado"))["id_age"].get<std::int64_t>());
  const std::string path = std::string(kBase) + "/" + id;
  // This row is what makes the deletion fail: it points to the schedule, and the reference has no
  // cascade.
  Execute("insert into agendamento_nota (id_not, id_age_not) values (1, " + id + ")");
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    std::string error;  // the text of the answer's one message, or a part of it for the engine's words
    bool whole;
  };
  const Case cases[] = {
      {"create", "POST", kBase, Schedule("Proibida").dump(), "ck_agendamento_proibida", false},
      {"update", "PUT", path, R"({"descricao_age": "Proibida"})", "ck_agendamento_proibida", false},
      {"delete", "DELETE", path, "",
       R"(Não é possível excluir este registro, pois ele está relacionado com a(o) "agendamento_nota" do sistema.)",
       true},
  };
  for (const Case& c : cases) {
    const HttpResponse answer = Send(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, 400) << c.name << ": " << answer.body;
    // With exceptions switched off, a body that is not JSON becomes a discarded value, which is no
    // array. The next assertion then fails and prints the body, where an exception would hide it.
    const Json messages = Json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(messages.is_array() && messages.size() == 1 && messages[0].contains("error")) << answer.body;
    const std::string error = messages[0]["error"].get<std::string>();
    if (c.whole) {
      EXPECT_EQ(error, c.error) << c.name;
    } else {
      // The engines change the case of unquoted names differently, Firebird to capitals and
      // PostgreSQL to small letters, so the constraint's name is searched for without regard to
      // case.
      EXPECT_TRUE(text::ContainsIgnoreCase(error, c.error)) << c.name << ": " << error;
    }
  }
  EXPECT_EQ(Scalar("select descricao_age from agendamento"), "Referenciado");
}

// What a client writes wrong in the list's query language is answered 400 with a text for it, before the work
// grows with the size of the request; a keyword in capitals is the keyword.
TEST_F(AgendamentoRoutes, ListQueriesAreBoundedAndTheirMistakesAre400) {
  // With exactly one row stored, the answers with 200 can only have 1 or 0 rows, which tells a
  // filter that matches from one that does not.
  Create(Schedule("Relatório diário"));
  struct Case {
    const char* name;
    std::string query;
    int status;
    Json expected;  // the whole answer of a 400; the number of rows of a 200
  };
  // For filters and list values the greatest allowed number, 100 and 1000, is accepted and a
  // larger one refused, so the limits must not cut off a legal query. The accepted filters are
  // true for the stored row: its key is not 0. An unknown column is reported as the client wrote
  // it, with the alias if there was one. The keyword EQ is tried with a match and without one, so
  // that it cannot pass by being ignored.
  const Case cases[] = {
      {"1000 filter items",
       "fields=" + support::Repeated("id_age,ne,0", 1000, ';'),
       400,
       {{"error", "O parâmetro fields aceita no máximo 100 filtros"}}},
      {"100 filter items", "fields=" + support::Repeated("id_age,ne,0", 100, ';'), 200, 1},
      {"a list of 2000 values",
       "fields=id_age,seq," + support::Repeated("1", 2000, ','),
       400,
       {{"error", "O parâmetro fields aceita no máximo 1000 valores em um filtro de lista"}}},
      {"a list of 1000 values", "fields=id_age,nseq," + support::Repeated("0", 1000, ','), 200, 1},
      {"1000 sort terms",
       "sort=" + support::Repeated("id_age,desc", 1000, ';'),
       400,
       {{"error", "O parâmetro sort aceita no máximo 20 termos de ordenação"}}},
      {"an unknown column",
       "fields=nonexistent_col,eq,1",
       400,
       {{"error", "Campo desconhecido no parâmetro fields: nonexistent_col"}}},
      {"an unknown column behind the alias",
       "fields=age.id_age,gt,0;age.nonexistent_col,eq,1",
       400,
       {{"error", "Campo desconhecido no parâmetro fields: age.nonexistent_col"}}},
      {"an unknown sort column",
       "sort=id_age;nonexistent_col,desc",
       400,
       {{"error", "Campo desconhecido no parâmetro sort: nonexistent_col"}}},
      {"a keyword in capitals", "fields=descricao_age,EQ,Relat%C3%B3rio%20di%C3%A1rio", 200, 1},
      {"a keyword in capitals that matches nothing", "fields=descricao_age,EQ,1", 200, 0},
  };
  for (const Case& c : cases) {
    const HttpResponse answer = Send("GET", std::string(kBase) + "?" + c.query);
    ASSERT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    const Json body = Json::parse(answer.body);
    if (c.status == 400) {
      EXPECT_EQ(body, c.expected) << c.name;
    } else {
      // The same number is compared with the rows on the page and with the total, as one row fits
      // on a page.
      EXPECT_EQ(body["data"].size(), c.expected.get<size_t>()) << c.name;
      EXPECT_EQ(body["records"], c.expected) << c.name;
    }
  }
}

// A page holds 50 rows unless "limit" asks for a number between 1 and QUORVANE_MAX_PAGE, which caps it.
class PagesCapped : public AgendamentoRoutes {
 protected:
  // The cap is set to 60, above the default of 50 and below the 70 rows of the test, so that
  // default, cap and table size can be told apart by the number of rows returned.
  PagesCapped() : AgendamentoRoutes({{"QUORVANE_MAX_PAGE", "60"}}) {}
};

TEST_F(PagesCapped, ALimitOutsideOneToTheCapIsTheDefaultOrTheCap) {
  // The rows are inserted directly in one statement, counting from 1 to 70, instead of through 70
  // requests.
  Execute(
      "insert into agendamento (descricao_age, callback_age) "
      "with recursive n (i) as (select 1 from " +
      support::OneRowTable() +
      " union all select i + 1 from n where i < 70) "
      "select 'Linha', 'http://127.0.0.1:1/cb' from n");
  struct Case {
    const char* query;
    size_t rows;
  };
  // A limit that is not positive falls back to 50, and one above the cap is lowered to 60, so 61
  // gives 60 rows while 55 is taken as it is. With offset 65 only 70 - 65 = 5 rows are left.
  // Without pagination the cap does not apply and all 70 come.
  const Case cases[] = {
      {"", 50},
      {"limit=0", 50},
      {"limit=-1", 50},
      {"limit=1000000", 60},
      {"limit=61", 60},
      {"limit=55", 55},
      {"limit=1000000&offset=65", 5},
      {"ignore-pagination=S", 70},
  };
  for (const Case& c : cases) {
    const HttpResponse answer = Send("GET", std::string(kBase) + "?" + c.query);
    ASSERT_EQ(answer.status, 200) << c.query << ": " << answer.body;
    const Json body = Json::parse(answer.body);
    EXPECT_EQ(body["data"].size(), c.rows) << c.query;
    // The total ignores the page: it stays 70 even where only 5 rows are returned.
    EXPECT_EQ(body["records"], 70) << c.query;
  }
}

// A page cap that is no whole number of at least 1 stops start-up, and the reason names the setting.
TEST(PageCapSetting, AnInvalidValueLeavesTheServiceNotReady) {
  support::DbFixture db;
  // Each value gets a host of its own, since the setting is given to the process at its start; the
  // databases are shared by the rounds. The host still answers HTTP when the setting is wrong,
  // with 503 and the reason, so the ping can be used to read it.
  for (const char* value : {"0", "-5", "dez", ""}) {
    SCOPED_TRACE(value);
    e2e::HostProcess host(ServiceOptions(db, e2e::NewTokenKey(), {{"QUORVANE_MAX_PAGE", value}}));
    const HttpResponse answer = host.Send(HttpRequest("GET", "/quorvane/api/ping"));
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(Json::parse(answer.body), (Json{{"error", "QUORVANE_MAX_PAGE must be a whole number of at least 1"}}));
  }
}

// `count` times of day, one minute apart from `first_minute` on, wrapping at midnight.
Json Times(int count, int first_minute = 0) {
  Json times = Json::array();
  for (int i = 0; i < count; ++i) {
    // The remainder keeps the minute within a day: with first_minute 1 and i 1439 the sum is 1440,
    // which becomes 0, midnight. Minute 495 is written as 08:15:00. More than 1440 times therefore
    // repeat earlier ones and remain valid hours, so a refusal is about their number alone.
    const int minute = (first_minute + i) % 1440;
    char hora[16];
    std::snprintf(hora, sizeof hora, "%02d:%02d:00", minute / 60, minute % 60);
    times.push_back({{"hora_ora", hora}});
  }
  return times;
}

// The one message of a 400 answer for a member.
std::string MemberMessage(const std::string& field, const std::string& error) {
  return Json::array({{{"field", field}, {"error", error}}}).dump();
}

// The expected texts are written out here rather than taken from the service, so a change of
// wording there makes these tests fail. The hour message carries the index 0 and fits only
// mistakes in the first time of a list.
const std::string kStatusMessage = "O campo status_age deve ser um número inteiro entre -32768 e 32767.";
const std::string kCallbackMessage =
    "O campo callback_age deve ser uma URL absoluta http:// ou https://, sem espaços nem caracteres de controle.";
const std::string kVerboMessage =
    "O campo verbo_http_age deve ser um número de 0 a 4 (0 GET, 1 POST, 2 PUT, 3 DELETE, 4 PATCH).";
const std::string kHorariosMessage = "O campo horarios deve ser uma lista de objetos JSON.";
const std::string kHoraMessage = "O campo horarios[0].hora_ora deve ser uma hora entre 00:00:00 e 23:59:59.";
const std::string kTooManyTimes = "O campo horarios aceita no máximo 1440 horários.";

struct MemberCase {
  const char* name;
  std::string member;
  Json value;
  std::string expected;  // the whole answer body
};

// A body of the schedule with one member replaced.
Json With(const std::string& member, const Json& value) {
  Json body = Schedule("Caso");
  body[member] = value;
  return body;
}

// A client writes what the document offers: a member the resource neither shows nor stores would be dropped
// without a word.
TEST_F(AgendamentoRoutes, TheDocumentOffersTheMembersTheResourceShows) {
  const Json created = Create(Schedule("Documentado"));
  const Json document = Json::parse(Send("GET", "/quorvane/api/openapi.json").body);
  // Names are collected in sets because the document and the answer may list them in different
  // orders. Comparing for equality works both ways: it finds a member that is offered but not
  // shown, and one that is shown but not offered.
  std::set<std::string> offered;
  for (const auto& [name, schema] : document["components"]["schemas"]["Agendamento"]["properties"].items())
    offered.insert(name);
  std::set<std::string> shown;
  for (const auto& [name, value] : created.items())
    shown.insert(name);
  EXPECT_EQ(offered, shown);
}

TEST_F(AgendamentoRoutes, ClientMistakesInACreateAre400NamingTheMember) {
  // Many values sit just beyond a limit: 32768 for a smallint, 1441 times, 101 characters, and a
  // callback of 19 + 237 = 256. The verb is checked in two steps: 32768 gets the message for the
  // number's range, while 99 fits it and gets the one for the codes. An empty callback breaks two
  // rules and yields two messages, the dictionary's first. Texts with a NUL are built with an
  // explicit length, as they would otherwise end at it.
  const MemberCase cases[] = {
      {"status as a word", "status_age", "abc", MemberMessage("status_age", kStatusMessage)},
      {"status beyond smallint", "status_age", 70000, MemberMessage("status_age", kStatusMessage)},
      {"status with a fraction", "status_age", 1.5, MemberMessage("status_age", kStatusMessage)},
      {"status as an array", "status_age", Json::array({1}), MemberMessage("status_age", kStatusMessage)},
      {"status as an object", "status_age", Json::object(), MemberMessage("status_age", kStatusMessage)},
      {"verb beyond smallint", "verbo_http_age", 32768,
       MemberMessage("verbo_http_age", "O campo verbo_http_age deve ser um número inteiro entre -32768 e 32767.")},
      {"verb below the codes", "verbo_http_age", -1, MemberMessage("verbo_http_age", kVerboMessage)},
      {"verb above the codes", "verbo_http_age", 99, MemberMessage("verbo_http_age", kVerboMessage)},
      {"times as an object", "horarios", {{"hora_ora", "08:00:00"}}, MemberMessage("horarios", kHorariosMessage)},
      {"times as a text", "horarios", "08:00:00", MemberMessage("horarios", kHorariosMessage)},
      {"times as a number", "horarios", 8, MemberMessage("horarios", kHorariosMessage)},
      {"a time that is no object", "horarios", Json::array({"08:00:00"}),
       MemberMessage("horarios[0]", "O campo horarios[0] deve ser um objeto JSON.")},
      {"minute 61", "horarios", Json::array({{{"hora_ora", "25:61:00"}}}),
       MemberMessage("horarios[0].hora_ora", kHoraMessage)},
      {"hour 24", "horarios", Json::array({{{"hora_ora", "24:00:00"}}}),
       MemberMessage("horarios[0].hora_ora", kHoraMessage)},
      {"empty time", "horarios", Json::array({{{"hora_ora", ""}}}),
       MemberMessage("horarios[0].hora_ora", kHoraMessage)},
      {"a time without its hour", "horarios", Json::array({Json::object()}),
       MemberMessage("horarios", "Cada elemento de horarios deve ter o campo hora_ora.")},
      {"one time too many", "horarios", Times(1441), MemberMessage("horarios", kTooManyTimes)},
      {"callback with CR LF", "callback_age", "http://127.0.0.1:1/cb\r\n01/01/2030 00:00:00: forjada",
       MemberMessage("callback_age", kCallbackMessage)},
      {"callback with a blank", "callback_age", "http://127.0.0.1:1/a b",
       MemberMessage("callback_age", kCallbackMessage)},
      {"callback with a tab", "callback_age", "http://127.0.0.1:1/a\tb",
       MemberMessage("callback_age", kCallbackMessage)},
      {"callback with a no-break space", "callback_age", "http://127.0.0.1:1/a\u00a0b",
       MemberMessage("callback_age", kCallbackMessage)},
      {"callback with a C1 control", "callback_age", "http://127.0.0.1:1/a\u0085b",
       MemberMessage("callback_age", kCallbackMessage)},
      {"file callback", "callback_age", "file:///etc/passwd", MemberMessage("callback_age", kCallbackMessage)},
      {"gopher callback", "callback_age", "gopher://127.0.0.1:70/_x", MemberMessage("callback_age", kCallbackMessage)},
      {"callback without a scheme", "callback_age", "127.0.0.1:1/cb", MemberMessage("callback_age", kCallbackMessage)},
      {"callback without a host", "callback_age", "http:///cb", MemberMessage("callback_age", kCallbackMessage)},
      {"empty callback", "callback_age", "",
       Json::array({{{"field", "CALLBACK_AGE"}, {"error", "Informe a URL de callback do agendamento."}},
                    {{"field", "callback_age"}, {"error", kCallbackMessage}}})
           .dump()},
      {"callback beyond its column", "callback_age", "http://127.0.0.1:1/" + std::string(237, 'a'),
       MemberMessage("callback_age", "O campo callback_age aceita no máximo 255 caracteres.")},
      {"description beyond its column", "descricao_age", std::string(101, 'd'),
       MemberMessage("descricao_age", "O campo descricao_age aceita no máximo 100 caracteres.")},
      // One engine would keep "ab" and the other the whole text: neither is what was sent.
      {"description with a NUL", "descricao_age", std::string("ab\0cd", 5),
       MemberMessage("descricao_age", "O campo descricao_age não pode conter o caractere nulo (U+0000).")},
      {"callback with a NUL", "callback_age", std::string("http://127.0.0.1:1/a\0b", 22),
       MemberMessage("callback_age", "O campo callback_age não pode conter o caractere nulo (U+0000).")},
  };
  for (const MemberCase& c : cases) {
    const HttpResponse answer = Send("POST", kBase, With(c.member, c.value).dump());
    EXPECT_EQ(answer.status, 400) << c.name << ": " << answer.body;
    EXPECT_EQ(answer.body, c.expected) << c.name;
  }
  // Both tables are counted, since a refused time must not leave its schedule behind either.
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), "0");

  // What the checks let through is stored as given: upper-case schemes, every verb code, 255 characters.
  const std::string longest = "HTTPS://127.0.0.1:1/" + std::string(235, 'a');
  // Guards the arithmetic of the line above: the prefix has 20 characters, and 20 + 235 is exactly
  // the width allowed. If the prefix is edited, this fails first and the boundary is not lost
  // unnoticed.
  ASSERT_EQ(longest.size(), 255u);
  // These are the accepted neighbours of the refused values: the lowest and the highest verb code,
  // a verb of null, and an address with a letter outside ASCII, which is allowed although a
  // no-break space is not.
  for (const Json& body : {With("callback_age", longest), With("verbo_http_age", 0), With("verbo_http_age", 4),
                           With("verbo_http_age", nullptr), With("callback_age", "http://exemplo.gov.br/relatório")}) {
    const HttpResponse answer = Send("POST", kBase, body.dump());
    EXPECT_EQ(answer.status, 201) << body.dump() << ": " << answer.body;
  }
}

TEST_F(AgendamentoRoutes, AnUpdateIsCheckedOnTheRowItWrites) {
  const Json created = Create(Schedule("Original"));
  const std::string path = std::string(kBase) + "/" + std::to_string(created["id_age"].get<std::int64_t>());
  // Each request sends just the one faulty member, so the message must come from that member while
  // the rest of the row is taken from the database.
  const MemberCase cases[] = {
      {"status as a word", "status_age", "abc", MemberMessage("status_age", kStatusMessage)},
      {"file callback", "callback_age", "file:///etc/passwd", MemberMessage("callback_age", kCallbackMessage)},
      {"callback with CR LF", "callback_age", "http://a/\r\nb", MemberMessage("callback_age", kCallbackMessage)},
      {"verb above the codes", "verbo_http_age", 5, MemberMessage("verbo_http_age", kVerboMessage)},
      {"times as a text", "horarios", "08:00:00", MemberMessage("horarios", kHorariosMessage)},
      {"hour 24", "horarios", Json::array({{{"hora_ora", "24:00:00"}}}),
       MemberMessage("horarios[0].hora_ora", kHoraMessage)},
      {"description with a NUL", "descricao_age", std::string("\0", 1),
       MemberMessage("descricao_age", "O campo descricao_age não pode conter o caractere nulo (U+0000).")},
      {"a time with a NUL", "horarios", Json::array({{{"hora_ora", std::string("08:00:00\0", 9)}}}),
       MemberMessage("horarios[0].hora_ora",
                     "O campo horarios[0].hora_ora não pode conter o caractere nulo (U+0000).")},
      // One time is stored already: 1440 more make one too many.
      {"times beyond the limit with the stored one", "horarios", Times(1440), MemberMessage("horarios", kTooManyTimes)},
  };
  for (const MemberCase& c : cases) {
    const HttpResponse answer = Send("PUT", path, Json{{c.member, c.value}}.dump());
    EXPECT_EQ(answer.status, 400) << c.name << ": " << answer.body;
    EXPECT_EQ(answer.body, c.expected) << c.name;
  }
  // Comparing the whole resource with the create's answer also covers the audit columns: a refused
  // update must not leave the user's name in login_alt_age.
  EXPECT_EQ(Json::parse(Send("GET", path).body), created);

  // A row that another writer left with a callback the checks refuse must be mended before anything else changes.
  const std::string id = std::to_string(created["id_age"].get<std::int64_t>());
  // The row is changed past the service, as the service itself would refuse this callback.
  db::Connection connection("Agendamento", manager_);
  db::Query update(&connection);
  update.Sql().SetText("update agendamento set callback_age = 'gopher://x/' where id_age = " + id);
  update.ExecSQL();
  // The request does not mention the callback and is still refused because of it: the checks look
  // at the complete row as it would be stored. Sending a valid callback together with the new
  // status, as below, is the way out.
  HttpResponse answer = Send("PUT", path, R"({"status_age": 0})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, MemberMessage("callback_age", kCallbackMessage));
  answer = Send("PUT", path, R"({"status_age": 0, "callback_age": "https://127.0.0.1:1/novo"})");
  EXPECT_EQ(answer.status, 204) << answer.body;
  // The times sent are added to the stored one and do not replace it: 1 + 1439 = 1440, which is
  // exactly the limit, and the count below confirms it. Starting at minute 1 gives 00:01 to 23:59.
  answer = Send("PUT", path, Json{{"horarios", Times(1439, 1)}}.dump());
  EXPECT_EQ(answer.status, 204) << answer.body;
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), "1440");
}

TEST_F(AgendamentoRoutes, ADayOfTimesIsStoredWithItsDuplicates) {
  // The list runs from 00:00 to 23:58, and the repeated first time brings it to 1440, the largest
  // number allowed.
  Json times = Times(1439);
  times.push_back(times[0]);  // the same time twice is allowed
  const Json created = Create(With("horarios", times));
  ASSERT_EQ(created["horarios"].size(), 1440u);
  EXPECT_EQ(created["horarios"][0]["hora_ora"], "00:00:00.000");
  // The repeated midnight comes back in the last place, so the answer keeps the order in which the
  // times were sent and merges nothing. A time sent without milliseconds is returned with them.
  EXPECT_EQ(created["horarios"][1439]["hora_ora"], "00:00:00.000");
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), "1440");
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora where hora_ora = '00:00:00'"), "2");

  // A body far beyond the limit is refused before it is loaded.
  const HttpResponse answer = Send("POST", kBase, With("horarios", Times(80000)).dump());
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, MemberMessage("horarios", kTooManyTimes));
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "1");
}

TEST_F(AgendamentoRoutes, TokensThatNameNobodyOrCarryOddClaimsAreInvalid) {
  const std::string invalid = R"({"error":"Token inválido"})";
  const std::string id = std::to_string(Create(Schedule("Existente"))["id_age"].get<std::int64_t>());
  const std::string path = std::string(kBase) + "/" + id;
  const std::string body = Schedule("Sem usuário").dump();
  struct Row {
    const char* what;
    const char* method;
    std::string path;
    Json claims;
  };
  // The wrong tokens are correctly signed and in date, so it is their claims that are refused. The
  // rows cover a missing, blank, null or numeric user as well as other claims of the wrong type.
  // The latter also fail on reads, where a user is not required, and the answer is the same for
  // all.
  const Row rows[] = {
      {"create without user", "POST", kBase, Json::object()},
      {"create with a blank user", "POST", kBase, {{"user", "  "}}},
      {"create with a null user", "POST", kBase, {{"user", nullptr}}},
      {"update without user", "PUT", path, {{"name", "Maria"}}},
      {"delete without user", "DELETE", path, Json::object()},
      {"run now without user", "POST", path + "/executar", Json::object()},
      {"service token without user or header", "POST", kBase, {{"type", 2}}},
      {"user as a number", "POST", kBase, {{"user", 5}}},
      {"blocks as a number on the list", "GET", kBase, {{"user", "maria"}, {"bloqueios", 7}}},
      {"blocks as a text on a read", "GET", path, {{"user", "maria"}, {"bloqueios", "x"}}},
      {"blocks as a number on a create", "POST", kBase, {{"user", "maria"}, {"bloqueios", 7}}},
      {"type as a word", "POST", kBase, {{"user", "maria"}, {"type", "dois"}}},
      {"host name as an object", "PUT", path, {{"user", "maria"}, {"x-hostname", Json::object()}}},
  };
  for (const Row& row : rows) {
    // Only POST and PUT carry the body, which is valid by itself, so a refusal cannot be due to
    // the schedule.
    const std::string sent = std::string(row.method) == "GET" || std::string(row.method) == "DELETE" ? "" : body;
    const HttpResponse answer = SendAs(row.method, row.path, sent, row.claims);
    EXPECT_EQ(answer.status, 400) << row.what << ": " << answer.body;
    EXPECT_EQ(answer.body, invalid) << row.what;
  }
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "1");
  EXPECT_EQ(Scalar("select descricao_age from agendamento"), "Existente");

  // Reads need no user; a service token writes in the name its header gives.
  EXPECT_EQ(SendAs("GET", path, "", Json{{"bloqueios", Json::array({"x"})}}).status, 200);
  // The same claims without the header are refused in the table above. With it the create
  // succeeds, and the name in the header ends up in the audit column.
  const HttpResponse answer = SendAs("POST", kBase, body, Json{{"type", 2}}, {{"x-username", "ana"}});
  ASSERT_EQ(answer.status, 201) << answer.body;
  EXPECT_EQ(Json::parse(answer.body)["login_inc_age"], "ana");
}

// This host runs no scheduler: a run asked now has nothing to go through, whichever schedule it names.
TEST_F(AgendamentoRoutes, RunNowWithoutASchedulerIs503) {
  const std::string id = std::to_string(Create(Schedule("Existente"))["id_age"].get<std::int64_t>());
  // An existing key, an unknown one and a text that is no key get the same answer, so the missing
  // scheduler is reported without regard to whether the schedule exists.
  for (const std::string& target : {id, std::string("999999"), std::string("abc")}) {
    const HttpResponse answer = Send("POST", std::string(kBase) + "/" + target + "/executar");
    EXPECT_EQ(answer.status, 503) << target;
    EXPECT_EQ(Json::parse(answer.body),
              (Json{{"error", "O agendador não está ativo neste servidor: a execução imediata não está disponível"}}))
        << target;
  }
  // A refused run must not leave an entry in the history.
  EXPECT_EQ(Scalar("select count(*) from agendamento_exe"), "0");
}

TEST_F(AgendamentoRoutes, AUserNameLongerThanTheAuditColumnsStoresNothing) {
  const std::string id = std::to_string(Create(Schedule("Existente"))["id_age"].get<std::int64_t>());
  // One character more than the 30 the column takes. The message names the column that the write
  // would fill: login_inc_age for a create and login_alt_age for an update, although the client
  // sent neither as a member.
  const std::string too_long(31, 'u');
  HttpResponse answer = SendAs("POST", kBase, Schedule("Longo").dump(), Json{{"user", too_long}});
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, MemberMessage("login_inc_age", "O campo login_inc_age aceita no máximo 30 caracteres."));
  answer = SendAs("PUT", std::string(kBase) + "/" + id, R"({"status_age": 0})", Json{{"user", too_long}});
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, MemberMessage("login_alt_age", "O campo login_alt_age aceita no máximo 30 caracteres."));
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "1");
  EXPECT_EQ(Scalar("select status_age from agendamento"), "1");
  EXPECT_EQ(Scalar("select count(*) from agendamento_log"), "2");  // the first create's two rows only

  // The limit counts characters, not bytes.
  std::string accented;
  // The letter takes two bytes in UTF-8, so the name has 30 characters but 60 bytes. A limit
  // counted in bytes would refuse it.
  for (int i = 0; i < 30; ++i)
    accented += "ç";
  answer = SendAs("POST", kBase, Schedule("Acentos").dump(), Json{{"user", accented}});
  ASSERT_EQ(answer.status, 201) << answer.body;
  EXPECT_EQ(Json::parse(answer.body)["login_inc_age"], accented);
}

TEST_F(AgendamentoRoutes, ConcurrentCreatesAreAllStoredWithDistinctIds) {
  constexpr int kRequests = 200;
  constexpr int kClients = 20;
  std::vector<std::int64_t> ids(kRequests, 0);
  std::vector<int> statuses(kRequests, 0);
  // The barrier holds each client back until all 20 threads are ready, so that the first requests
  // reach the host together instead of in the order the threads were started.
  std::barrier start(kClients);
  {
    // A jthread joins when it is destroyed, so the end of this block waits for all the clients.
    // Only after that are the result vectors read, without a lock.
    std::vector<std::jthread> clients;
    for (int c = 0; c < kClients; ++c) {
      // The client's number is captured by value, since the loop changes it while the threads run;
      // the rest is captured by reference and outlives them.
      clients.emplace_back([&, c] {
        start.arrive_and_wait();
        // The clients share the work by stepping: client 3 takes 3, 23, 43 and so on up to 183,
        // ten requests each. No index belongs to two clients, so each thread writes to its own
        // elements of the vectors.
        for (int i = c; i < kRequests; i += kClients) {
          HttpRequest request("POST", kBase, Schedule("Carga " + std::to_string(i)).dump());
          request.Header("Authorization", "Bearer " + host_.Token("carga")).Header("Content-Type", "application/json");
          const HttpResponse answer = host_.Send(request);
          statuses[i] = answer.status;
          if (answer.status == 201) ids[i] = Json::parse(answer.body)["id_age"].get<std::int64_t>();
        }
      });
    }
  }
  for (int i = 0; i < kRequests; ++i)
    EXPECT_EQ(statuses[i], 201) << i;
  // A set drops duplicates, so its size is 200 only if all the keys differ. Failed requests would
  // leave several zeros behind and shrink it too.
  EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), static_cast<size_t>(kRequests));
  EXPECT_EQ(Scalar("select count(*) from agendamento"), std::to_string(kRequests));
  // Each schedule brings one time, so the second table must have as many rows as the first; a
  // smaller count would mean a create that was stored only in part.
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), std::to_string(kRequests));
}

}  // namespace

// The history through the host; retention off, so that no pass at start removes the old slots written here.
class HistoryRoutes : public AgendamentoRoutes {
 protected:
  // The retention is passed as a setting because the host reads its environment before the test
  // body gets to write its rows.
  HistoryRoutes() : AgendamentoRoutes({{"QUORVANE_HISTORY_RETENTION_DAYS", "0"}}) {}
};

TEST_F(HistoryRoutes, TheExecutionsOfAllSchedulesOfOneAndOneExecution) {
  const std::int64_t id = Create(Schedule("Histórico"))["id_age"].get<std::int64_t>();
  const std::string age = std::to_string(id);
  // The log row goes in first because the execution below refers to it by its key 900. The fixed
  // keys 41 and 42 let the checks name each execution.
  Execute("insert into agendamento_log (id_log, usuario_log, texto_log) values (900, 'API', 'Status Code: 500')");
  Execute(
      "insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe, status_http_exe, id_log_exe) "
      "values (41, " +
      age + ", timestamp '2024-02-10 08:00:00', 'falhou', 500, 900)");
  Execute("insert into agendamento_exe (id_exe, id_age_exe, horario_exe, estado_exe) values (42, " + age +
          ", timestamp '2024-02-10 08:01:00', 'perdido')");

  const HttpResponse all = Send("GET", "/quorvane/api/execucoes");
  ASSERT_EQ(all.status, 200) << all.body;
  const Json list = Json::parse(all.body);
  ASSERT_EQ(list["records"], 2);
  // The execution with the later time comes first without any sort being asked for. It was stored
  // without a log row and still appears in the list, with a null text, so a missing log does not
  // hide an execution.
  EXPECT_EQ(list["data"][0]["id_exe"], 42);
  EXPECT_TRUE(list["data"][0]["texto_log"].is_null());
  EXPECT_EQ(list["data"][1]["texto_log"], "Status Code: 500");

  // The filter works together with the schedule in the path: both executions belong to it, and
  // only the failed one remains.
  const HttpResponse failures = Send("GET", std::string(kBase) + "/" + age + "/execucoes?fields=estado_exe,eq,falhou");
  ASSERT_EQ(failures.status, 200) << failures.body;
  EXPECT_EQ(Json::parse(failures.body)["records"], 1);
  EXPECT_EQ(Json::parse(failures.body)["data"][0]["id_exe"], 41);

  // A schedule that does not exist gives an empty list with status 200, not a 404.
  const HttpResponse none = Send("GET", std::string(kBase) + "/0/execucoes");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(Json::parse(none.body), Json::parse(R"({"data":[],"records":0})"));

  const HttpResponse one = Send("GET", "/quorvane/api/execucoes/41");
  ASSERT_EQ(one.status, 200) << one.body;
  // One execution read by its key has the same form as its entry in the list, including the text
  // of the log.
  EXPECT_EQ(Json::parse(one.body), list["data"][1]);

  // An unknown execution is answered 404, unlike an unknown schedule, for which a read gives 200
  // and an empty object.
  const HttpResponse missing = Send("GET", "/quorvane/api/execucoes/43");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Json::parse(missing.body), Json::parse(R"({"error":"Registro não encontrado"})"));

  // The filters of this list are checked against its columns as well, so an unknown name is the
  // client's mistake and not a failed query.
  const HttpResponse refused = Send("GET", "/quorvane/api/execucoes?fields=coluna_exe,eq,1");
  EXPECT_EQ(refused.status, 400) << refused.body;
}
