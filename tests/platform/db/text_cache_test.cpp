// The per-process memo of statement texts: what it answers must be what the text itself gives, under eviction and
// from several threads at once.
#include "platform/db/text_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/db/sql_scanner.h"

namespace db {
namespace {

TEST(TextCacheTest, MakesATextOnceWhileItIsKeptAndAgainAfterItWasDropped) {
  TextCache<std::string> cache(2);
  int made = 0;
  const auto upper = [&](const std::string& text) {
    return cache.Get(text, [&] {
      ++made;
      return text + "!";
    });
  };
  EXPECT_EQ(upper("a"), "a!");
  EXPECT_EQ(upper("b"), "b!");
  EXPECT_EQ(upper("a"), "a!");  // "a" becomes the most recently used, so "b" goes first
  EXPECT_EQ(made, 2);
  EXPECT_EQ(upper("c"), "c!");
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(upper("a"), "a!");
  EXPECT_EQ(made, 3);
  EXPECT_EQ(upper("b"), "b!");
  EXPECT_EQ(made, 4);
}

// Threads analysing overlapping texts, more of them than the memo keeps, each check every answer against the text it
// asked about: an answer of another text, or one freed while in use, fails here (or under the sanitizers).
TEST(TextCacheTest, ThreadsGetTheAnalysisOfTheirOwnTextWhileTextsComeAndGo) {
  constexpr int kThreads = 4;
  constexpr int kTexts = 3000;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < kTexts; ++i) {
        const int n = (i * (t + 1)) % kTexts;
        const std::string name = "p" + std::to_string(n);
        const auto analysis = AnalyzeSql("select !m" + std::to_string(n) + " from t where a = :" + name);
        const bool right = analysis->positional.names == std::vector<std::string>{name} &&
                           analysis->positional.text == "select !m" + std::to_string(n) + " from t where a = ?" &&
                           analysis->macros.size() == 1 && analysis->macros[0].name == "m" + std::to_string(n);
        if (!right) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace db
