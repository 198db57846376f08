// Which origins a policy allows: a list of origins, "*", or the origins of URLs.
#include "platform/web/origin_policy.h"

#include <gtest/gtest.h>

#include <optional>

namespace web {
namespace {

TEST(OriginOfTest, ReducesAUrlToItsOrigin) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"https://app.example", "https://app.example"},
      {"HTTPS://App.Example:443/tela?x=1#y", "https://app.example"},
      {"http://app.example:80/", "http://app.example"},
      {"http://app.example:8080", "http://app.example:8080"},
      {"https://app.example:80", "https://app.example:80"},
      {" http://127.0.0.1:8301/ ", "http://127.0.0.1:8301"},
      {"http://[::1]:8316/api", "http://[::1]:8316"},
      {"http://[::1]", "http://[::1]"},
      {"ftp://app.example", std::nullopt},
      {"app.example", std::nullopt},
      {"null", std::nullopt},
      {"/", std::nullopt},
      {"http://", std::nullopt},
      {"http://:80", std::nullopt},
      {"http://user@app.example", std::nullopt},
      {"http://app.example:porta", std::nullopt},
      {"http://app.example:", std::nullopt},
  };
  for (const auto& [url, origin] : rows)
    EXPECT_EQ(OriginOf(url), origin) << url;
}

TEST(OriginPolicyTest, ListAllowsItsOriginsOnly) {
  // The list is untidy on purpose: entries are trimmed, the empty one between the commas is
  // skipped, and the trailing slash is reduced away.
  const auto policy = OriginPolicy::FromList(" https://app.example/ ,, http://localhost:5173");
  for (const char* allowed : {"https://app.example", "https://APP.example:443", "http://localhost:5173"})
    EXPECT_TRUE(policy.Allows(allowed)) << allowed;
  for (const char* refused : {"http://app.example", "https://app.example:8443", "http://localhost", "null", ""})
    EXPECT_FALSE(policy.Allows(refused)) << refused;
}

// BareOrigin normalises case and default port like OriginOf but refuses what OriginOf would cut
// off: a path, even a lone "/", a query, a fragment or a leading space.
TEST(BareOriginTest, TakesAnOriginAndNothingMore) {
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"https://app.example", "https://app.example"},
      {"HTTPS://App.Example:443", "https://app.example"},
      {"http://127.0.0.1:8316", "http://127.0.0.1:8316"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://127.0.0.1:8316/evil", std::nullopt},
      {"https://app.example/", std::nullopt},
      {"https://app.example?x=1", std::nullopt},
      {"https://app.example#x", std::nullopt},
      {"https://user@app.example", std::nullopt},
      {"https://app.example:", std::nullopt},
      {"https://app.example:8x", std::nullopt},
      {"https://app example", std::nullopt},
      {"https://[::1", std::nullopt},
      {" https://app.example", std::nullopt},
      {"ftp://app.example", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [origin, normal] : rows)
    EXPECT_EQ(BareOrigin(origin), normal) << origin;
}

TEST(OriginPolicyTest, StarAllowsAnyOriginAndNothingElse) {
  const auto policy = OriginPolicy::FromList("https://app.example, *");
  // Allowed gives back the normalised origin, neither "*" nor the text it was asked about.
  EXPECT_EQ(policy.Allowed("HTTPS://Outro.example:443"), "https://outro.example");
  for (const char* refused : {"null", " ", "https://outro.example/caminho"})
    EXPECT_FALSE(policy.Allows(refused)) << refused;
}

TEST(OriginPolicyTest, APageIsJudgedByItsOrigin) {
  const auto policy = OriginPolicy::FromList("https://app.example");
  // The page's URL is reduced to its origin before the comparison, so path and query do not count
  // here, whereas Allows refuses a text with a path.
  EXPECT_TRUE(policy.AllowsPage("https://app.example/tela/1?a=2"));
  for (const char* refused : {"https://outro.example/tela", "null", "", "/tela"})
    EXPECT_FALSE(policy.AllowsPage(refused)) << refused;
}

TEST(OriginPolicyTest, AnEntryThatIsNoOriginStopsStartUp) {
  // One bad entry fails the whole list, even after a valid one as in the second case.
  for (const char* list : {"app.example", "https://app.example, *.example", "null"}) {
    try {
      OriginPolicy::FromList(list);
      ADD_FAILURE() << list << " accepted";
    } catch (const std::invalid_argument& error) {
      // The message has to name the setting, so that whoever starts the service knows what to
      // correct.
      EXPECT_NE(std::string(error.what()).find("QUORVANE_CORS_ORIGINS"), std::string::npos) << error.what();
    }
  }
  // An empty list is no error: it makes a policy that refuses this origin.
  EXPECT_FALSE(OriginPolicy::FromList("").Allows("https://app.example"));
}

}  // namespace
}  // namespace web
