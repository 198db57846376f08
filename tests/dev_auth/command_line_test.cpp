/*
 * Tests how command-line arguments are turned into token options and into a listen address.
 * Accepted input is checked field by field, while two tables of refused input must each end in a
 * UsageError, so that a wrong argument is reported and not replaced by a default.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace devauth {
namespace {

TEST(TokenArguments, ReadsEveryFlag) {
  const std::vector<std::string_view> args = {"--user", "maria", "--name", "Maria Souza", "--type",
                                              "2",      "--ttl", "60",     "--alg",       "HS384"};
  const UserTokenOptions options = ParseTokenArguments(args);
  EXPECT_EQ(options.user, "maria");
  EXPECT_EQ(options.name, "Maria Souza");
  EXPECT_EQ(options.type, 2);
  EXPECT_EQ(options.ttl, std::chrono::seconds(60));
  EXPECT_EQ(options.algorithm, jwt::Algorithm::kHs384);
}

// Only the user is given here, which makes it the one flag without a default. A missing name or
// type stays an empty optional, so later code can tell it from a given value.
TEST(TokenArguments, DefaultsToAnHourOfHs256WithoutNameOrType) {
  const std::vector<std::string_view> args = {"--user", "joao"};
  const UserTokenOptions options = ParseTokenArguments(args);
  EXPECT_EQ(options.name, std::nullopt);
  EXPECT_EQ(options.type, std::nullopt);
  EXPECT_EQ(options.ttl, std::chrono::seconds(3600));
  EXPECT_EQ(options.algorithm, jwt::Algorithm::kHs256);
}

class TokenArgumentsRefused : public testing::TestWithParam<std::vector<std::string_view>> {};

TEST_P(TokenArgumentsRefused, IsAUsageError) {
  EXPECT_THROW(ParseTokenArguments(GetParam()), UsageError);
}

using Args = std::vector<std::string_view>;
// The first four rows lack a usable user: no arguments, a flag without its value, an empty value,
// and another flag alone. The others start with a valid user so that the second flag must be the
// cause: a repeated or unknown flag, a lifetime of zero or with a unit, a type that is not a
// number, and algorithm names that are unsupported or in lower case.
INSTANTIATE_TEST_SUITE_P(Table, TokenArgumentsRefused,
                         testing::Values(Args{}, Args{"--user"}, Args{"--user", ""}, Args{"--name", "x"},
                                         Args{"--user", "a", "--user", "b"}, Args{"--user", "a", "--other", "1"},
                                         Args{"--user", "a", "--ttl", "0"}, Args{"--user", "a", "--ttl", "1h"},
                                         Args{"--user", "a", "--type", "x"}, Args{"--user", "a", "--alg", "none"},
                                         Args{"--user", "a", "--alg", "hs256"}));

TEST(ServeArguments, ReadsHostAndPort) {
  const std::vector<std::string_view> args = {"--listen", "127.0.0.1:8301"};
  const ListenAddress address = ParseServeArguments(args);
  EXPECT_EQ(address.host, "127.0.0.1");
  EXPECT_EQ(address.port, 8301);
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and they
  // are not part of the host. Port 0 is accepted.
  const std::vector<std::string_view> v6 = {"--listen", "[::1]:0"};
  EXPECT_EQ(ParseServeArguments(v6).host, "::1");
}

class ServeArgumentsRefused : public testing::TestWithParam<std::vector<std::string_view>> {};

TEST_P(ServeArgumentsRefused, IsAUsageError) {
  EXPECT_THROW(ParseServeArguments(GetParam()), UsageError);
}

INSTANTIATE_TEST_SUITE_P(Table, ServeArgumentsRefused,
                         testing::Values(Args{}, Args{"--listen", "127.0.0.1"}, Args{"--listen", ":80"},
                                         Args{"--listen", "127.0.0.1:65536"}, Args{"--listen", "h:x"},
                                         Args{"--port", "1"}));

}  // namespace
}  // namespace devauth
