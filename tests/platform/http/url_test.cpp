#include "platform/http/url.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace http
