#include "platform/http/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace http {
namespace {

struct Case {
  std::string base;
  std::string resource;
  std::vector<std::pair<std::string, std::string>> params;
  std::string url;
};

class BuildUrlTable : public testing::TestWithParam<Case> {};

TEST_P(BuildUrlTable, JoinsBaseResourceAndParameters) {
  EXPECT_EQ(BuildUrl(GetParam().base, GetParam().resource, GetParam().params), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuildUrlTable,
    testing::Values(
        Case{"http://a/api/auth/", "anonymous", {{"unsecure", "S"}}, "http://a/api/auth/anonymous?unsecure=S"},
        Case{"http://a/api/auth", "anonymous", {}, "http://a/api/auth/anonymous"},
        Case{"http://a/api/", "/x", {}, "http://a/api/x"},
        Case{"http://a/x?id=1", "", {{"b", "2"}}, "http://a/x?id=1&b=2"}, Case{"http://a/x", "", {}, "http://a/x"},
        Case{"http://a/x", "", {{"q", "a b&c=d/é"}, {"k~", "-._~"}}, "http://a/x?q=a%20b%26c%3Dd%2F%C3%A9&k~=-._~"}));

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(PercentEncode(R"({"access_key":"a.b"})"), "%7B%22access_key%22%3A%22a.b%22%7D");
  EXPECT_EQ(PercentEncode(std::string("\0\xff", 2)), "%00%FF");
}

struct RedactionCase {
  const char* name;
  std::string url;
  std::string shown;
  friend void PrintTo(const RedactionCase& c, std::ostream* os) { *os << c.name; }
};

class RedactedUrlTable : public testing::TestWithParam<RedactionCase> {};

TEST_P(RedactedUrlTable, HidesOnlyThePasswordOfTheAuthority) {
  EXPECT_EQ(RedactedUrl(GetParam().url), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedactedUrlTable,
    testing::Values(RedactionCase{"UserAndPassword", "http://user:s3cr3t@host/path", "http://user:***@host/path"},
                    RedactionCase{"PortQueryFragment", "https://u:p@h:8080/a?b=1#c", "https://u:***@h:8080/a?b=1#c"},
                    RedactionCase{"NothingAfterTheHost", "http://user:s3cr3t@host", "http://user:***@host"},
                    RedactionCase{"AtInPathAndQuery", "http://user:pw@host/a@b?c=d:e@f",
                                  "http://user:***@host/a@b?c=d:e@f"},
                    RedactionCase{"AtOnlyInPath", "http://host/user:pw@x", "http://host/user:pw@x"},
                    RedactionCase{"AtOnlyInQuery", "http://host?u=user:pw@x", "http://host?u=user:pw@x"},
                    RedactionCase{"AtOnlyInFragment", "http://host#user:pw@x", "http://host#user:pw@x"},
                    RedactionCase{"ColonsInPassword", "http://user:a:b:c@host/", "http://user:***@host/"},
                    RedactionCase{"RawAtInPassword", "http://user:p@ss@host/", "http://user:***@host/"},
                    RedactionCase{"EncodedAtInPassword", "http://user:p%40ss@host/", "http://user:***@host/"},
                    RedactionCase{"EncodedAtIsNoSeparator", "http://user:p%40host/", "http://user:p%40host/"},
                    RedactionCase{"EmptyPassword", "http://user:@host/", "http://user:@host/"},
                    RedactionCase{"UserOnly", "http://user@host/", "http://user@host/"},
                    RedactionCase{"EmptyUser", "http://:pw@host/", "http://:***@host/"},
                    RedactionCase{"NoUserinfo", "http://host:8080/x", "http://host:8080/x"},
                    RedactionCase{"Ipv6Host", "http://user:pw@[::1]:8080/x", "http://user:***@[::1]:8080/x"},
                    RedactionCase{"Ipv6HostWithoutUserinfo", "http://[::1]:8080/x@y", "http://[::1]:8080/x@y"},
                    // A bracketed part before the "@" reads as an address: its colons start no password.
                    RedactionCase{"BracketedAddressBeforeAt", "http://[::1]@host/", "http://[::1]@host/"},
                    RedactionCase{"BracketedAddressBeforeAtNothingAfter", "http://[::1]@host", "http://[::1]@host"},
                    RedactionCase{"BracketedOnBothSides", "http://[::1]@[::2]:8080/x", "http://[::1]@[::2]:8080/x"},
                    RedactionCase{"BracketedThenPassword", "http://[::1]:s3cr3t@host/", "http://[::1]:***@host/"},
                    RedactionCase{"BracketsInPassword", "http://user:p[a:b]@host/", "http://user:***@host/"},
                    RedactionCase{"UnclosedBracketInUser", "http://[user:s3cr3t@host/", "http://[user:***@host/"},
                    RedactionCase{"ClosingBracketOnlyInUser", "http://us]er:s3cr3t@host/", "http://us]er:***@host/"},
                    RedactionCase{"BracketedWithoutScheme", "[::1]@host:8301/x", "[::1]@host:8301/x"},
                    RedactionCase{"UppercaseScheme", "HTTPS://User:PW@Host/", "HTTPS://User:***@Host/"},
                    RedactionCase{"OtherScheme", "ftp://user:pw@host/f", "ftp://user:***@host/f"},
                    RedactionCase{"SchemeRelative", "//user:pw@host/", "//user:***@host/"},
                    RedactionCase{"NoScheme", "user:pw@host:8301/x", "user:***@host:8301/x"},
                    RedactionCase{"NoSchemeNoUserinfo", "127.0.0.1:8301/x@y", "127.0.0.1:8301/x@y"},
                    RedactionCase{"NotAUrl", "não é uma URL", "não é uma URL"}, RedactionCase{"Empty", "", ""},
                    RedactionCase{"OnlySeparators", ":@", ":@"}, RedactionCase{"SchemeOnly", "http://", "http://"},
                    RedactionCase{"BareAt", "http://@", "http://@"},
                    RedactionCase{"Bytes", std::string("h:\0\xff@x", 6), std::string("h:***@x")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedactedUrl, StaysLinearOnALongAuthority) {
  // Quadratic work on 4 MiB would not finish in any sane test run.
  const std::string password(std::size_t{4} << 20, ':');
  EXPECT_EQ(RedactedUrl("http://u" + password + "@h/"), "http://u:***@h/");
  const std::string ats(std::size_t{4} << 20, '@');
  EXPECT_EQ(RedactedUrl("http://u:" + ats), "http://u:***@");
  const std::string opened(std::size_t{4} << 20, '[');
  EXPECT_EQ(RedactedUrl("http://" + opened + ":pw]@h/"), "http://" + opened + ":pw]@h/");
  EXPECT_EQ(RedactedUrl("http://" + opened + ":pw@h/"), "http://" + opened + ":***@h/");
}

TEST(UrlOrigin, IsTheSchemeHostAndPortThatLibcurlReads) {
  const std::pair<std::string, Origin> cases[] = {
      {"http://Auth.Example/api/auth/", {"http", "auth.example", 80}},
      {"HTTPS://auth.example/x", {"https", "auth.example", 443}},
      {"http://auth.example:80/", {"http", "auth.example", 80}},
      {"http://auth.example:8301", {"http", "auth.example", 8301}},
      {"https://u:p@127.0.0.1:8301/x?y=1#z", {"https", "127.0.0.1", 8301}},
      {"http://127.1:9201/x", {"http", "127.0.0.1", 9201}},
      {"http://[0:0::1]:9201/", {"http", "[::1]", 9201}},
      {"http://[::1]@host/", {"http", "host", 80}},
  };
  for (const auto& [url, origin] : cases) {
    const std::optional<Origin> read = UrlOrigin(url);
    ASSERT_TRUE(read.has_value()) << url;
    EXPECT_EQ(*read, origin) << url << ": " << read->scheme << " " << read->host << " " << read->port;
  }
  for (const std::string url : {"", "não é uma URL", "127.0.0.1:8301/x", "http://", "http://h:99999/"}) {
    EXPECT_EQ(UrlOrigin(url), std::nullopt) << url;
  }
}

TEST(IsAbsoluteHttpUrl, TakesOnlyWholeHttpUrlsWithNothingThatEndsOrHidesALine) {
  for (const std::string url : {"http://a", "HTTPS://a.example:8443/x?y=1#z", "http://[::1]:80/", "http://a/é"}) {
    EXPECT_TRUE(IsAbsoluteHttpUrl(url)) << url;
  }
  for (const std::string url :
       {"", "http://", "http:///x", "http://?x", "http://@h/", "http://:80/", "ftp://a/", "file:///etc/passwd",
        "a.example/x", "//a.example/x", "http://a/ b", "http://a/\r\nX: y", "http://a/\t", "http://a/\x7f",
        "http://a/\xc2\xa0", "http://a/\xe2\x80\xa8", "http://a/\xef\xbb\xbf", "http://a/\xc3"}) {
    EXPECT_FALSE(IsAbsoluteHttpUrl(url)) << url;
  }
}

}  // namespace
}  // namespace http
