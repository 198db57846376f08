#include "platform/jwt/base64url.h"

#include <gtest/gtest.h>

namespace jwt {
namespace {

struct Pair {
  std::string bytes;
  std::string text;
};

class Base64UrlRoundTrip : public testing::TestWithParam<Pair> {};

TEST_P(Base64UrlRoundTrip, EncodesAndDecodes) {
  EXPECT_EQ(Base64UrlEncode(GetParam().bytes), GetParam().text);
  EXPECT_EQ(Base64UrlDecode(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64UrlRoundTrip,
                         testing::Values(Pair{"", ""}, Pair{"f", "Zg"}, Pair{"fo", "Zm8"}, Pair{"foo", "Zm9v"},
                                         Pair{"foob", "Zm9vYg"}, Pair{"fooba", "Zm9vYmE"}, Pair{"foobar", "Zm9vYmFy"},
                                         // 0xFB 0xFF 0xBF: the two characters where the alphabets differ
                                         Pair{"\xfb\xff\xbf", "-_-_"}, Pair{std::string("\0\x01\x02", 3), "AAEC"}));

class Base64UrlRefused : public testing::TestWithParam<std::string> {};

TEST_P(Base64UrlRefused, HasNoDecoding) {
  EXPECT_EQ(Base64UrlDecode(GetParam()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64UrlRefused,
                         testing::Values("Zg==",      // padding
                                         "Zm8=",      // padding
                                         "+/+/",      // the standard alphabet
                                         "Zm9vY",     // 4n+1 characters
                                         "Z",         // 4n+1 characters
                                         "Zm9v Yg",   // a blank
                                         "Zm9v\nYg",  // a line break
                                         "Zh",        // leftover bits not zero
                                         "Zm9",       // leftover bits not zero
                                         std::string("Zm\0v", 4)));

}  // namespace
}  // namespace jwt
