/*
 * Checks what a request object makes of its raw parts: the target is split into path and decoded
 * query, and headers are looked up by name. Requests are built in memory by one helper, so no
 * server or socket is involved. Cookie reading is tested apart, as a function that takes the
 * header's text.
 */
#include "platform/web/request.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace web {
namespace {

Request Make(std::string target, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return Request({"GET", std::move(target), "HTTP/1.1", std::move(headers), "", "127.0.0.1"});
}

TEST(RequestTest, QueryKeysAndValuesAreDecoded) {
  struct Case {
    const char* target;
    std::map<std::string, std::string> expected;
  };
  // "+" means a space while "%2B" is a real plus. Repeated keys are joined with commas, a key
  // without "=" gets an empty value, malformed escapes stay as they are, and only the first "="
  // separates.
  const Case cases[] = {
      {"/x", {}},
      {"/x?", {}},
      {"/x?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"/x?nome=Jo%C3%A3o+da+Silva", {{"nome", "João da Silva"}}},
      {"/x?a%2Bb=c%2Bd", {{"a+b", "c+d"}}},
      {"/x?flag&&x=", {{"flag", ""}, {"x", ""}}},
      {"/x?sort=a&sort=b&sort=c", {{"sort", "a,b,c"}}},
      {"/x?bad=%zz%4", {{"bad", "%zz%4"}}},
      {"/x?eq=a=b", {{"eq", "a=b"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Make(c.target).Query(), c.expected) << c.target;
  }
}

TEST(RequestTest, PathInfoExcludesTheQuery) {
  EXPECT_EQ(Make("/quorvane/api/ping?x=1").PathInfo(), "/quorvane/api/ping");
}

TEST(RequestTest, AnAbsoluteTargetNamesItsPathAndQuery) {
  const std::tuple<const char*, const char*, std::map<std::string, std::string>> rows[] = {
      {"http://127.0.0.1:8316/quorvane/api/ping", "/quorvane/api/ping", {}},
      {"HTTPS://host.example/quorvane/api/agendamentos?limit=5", "/quorvane/api/agendamentos", {{"limit", "5"}}},
      {"http://host.example", "/", {}},
      {"http://host.example?a=1", "/", {{"a", "1"}}},
      {"/http://host.example/x", "/http://host.example/x", {}},
  };
  for (const auto& [target, path, query] : rows) {
    const Request request = Make(target);
    EXPECT_EQ(request.PathInfo(), path) << target;
    EXPECT_EQ(request.Query(), query) << target;
  }
}

TEST(RequestTest, HeaderNamesAreKeptInLowerCaseAndRepeatsJoined) {
  const auto request = Make("/", {{"Content-Type", "application/json"}, {"X-A", "1"}, {"x-a", "2"}});
  EXPECT_EQ(request.Headers().count("content-type"), 1u);
  EXPECT_EQ(request.Header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(request.Header("x-a"), "1, 2");
  EXPECT_EQ(request.Header("missing"), "");
}

TEST(RequestTest, CookieValueReadsOnePairByName) {
  struct Case {
    const char* header;
    const char* name;
    const char* expected;
  };
  // The whole name must match, so "x_token" is not taken for "_token". A name without "=" reads as
  // empty, just like a missing cookie.
  const Case cases[] = {
      {"", "_token", ""},
      {"_token=a", "_token", "a"},
      {" a=1 ;  _token = b ", "_token", "b"},
      {"x_token=1; _token=2", "_token", "2"},
      {"_token", "_token", ""},
      {"_token=a=b", "_token", "a=b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CookieValue(c.header, c.name), c.expected) << c.header;
}

}  // namespace
}  // namespace web
