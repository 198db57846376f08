#include "platform/jwt/secret.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretEquals, OnlyTheSameBytesAreEqual) {
  struct Case {
    std::string presented;
    std::string expected;
    bool equal;
  };
  const std::string secret = "s3cr3t-de-métricas";
  const Case cases[] = {
      {secret, secret, true},
      {"s3cr3t-de-métricaS", secret, false},  // the last byte differs
      {"S3cr3t-de-métricas", secret, false},  // the first byte differs
      {"s3cr3t-de-métrica", secret, false},   // a prefix
      {secret + "x", secret, false},          // longer
      {"", secret, false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},  // bytes after a NUL count
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jwt::SecretEquals(c.presented, c.expected), c.equal) << c.presented.size() << " bytes";
  }
}

}  // namespace
