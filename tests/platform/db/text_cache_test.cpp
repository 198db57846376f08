// The per-process memo of statement texts: what it answers must be what the text itself gives, under eviction and
// from several threads at once.
#include "platform/db/text_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/sql_scanner.h"

namespace db {
namespace {

TEST(TextCacheTest, MakesATextOnceWhileItIsKeptAndAgainAfterItWasDropped) {
  TextCache<std::string> cache(2);  // two texts of one byte
  int made = 0;
  const auto value_of = [&](const std::string& text) {
    return cache.Get(text, [&] {
      ++made;
      return text + "!";
    });
  };
  EXPECT_EQ(value_of("a"), "a!");
  EXPECT_EQ(value_of("b"), "b!");
  EXPECT_EQ(value_of("a"), "a!");  // "a" becomes the most recently used, so "b" goes first
  EXPECT_EQ(made, 2);
  EXPECT_EQ(value_of("c"), "c!");
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(value_of("a"), "a!");
  EXPECT_EQ(made, 3);
  EXPECT_EQ(value_of("b"), "b!");
  EXPECT_EQ(made, 4);
}

// Texts are kept by their bytes, not their count: a long one pushes out as many short ones as it needs, and one
// longer than the whole memo is made every time without pushing anything out.
TEST(TextCacheTest, KeepsTextsWithinItsBytes) {
  TextCache<size_t> cache(10);
  int made = 0;
  const auto size = [&](const std::string& text) {
    return cache.Get(text, [&] {
      ++made;
      return text.size();
    });
  };
  for (const char* text : {"aaa", "bbb", "ccc"})
    size(text);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(size("dddddd"), 6u);  // 15 bytes: "aaa" and "bbb" go
  EXPECT_EQ(cache.Size(), 2u);
  made = 0;
  EXPECT_EQ(size("ccc"), 3u);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(size("a much longer text"), 18u);
  EXPECT_EQ(size("a much longer text"), 18u);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(size("aaa"), 3u);
  EXPECT_EQ(made, 3);
}

// Threads asking for overlapping texts, more bytes of them than the memo keeps, each check every answer against the
// text it asked about: an answer of another text, or one freed while in use, fails here (or under the sanitizers).
TEST(TextCacheTest, ThreadsGetTheValueOfTheirOwnTextWhileTextsComeAndGo) {
  constexpr int kThreads = 4;
  constexpr int kTexts = 3000;
  TextCache<std::shared_ptr<const std::string>> cache(4096);  // about 200 of the texts below
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong, &cache] {
      for (int i = 0; i < kTexts; ++i) {
        const std::string text = "select :p" + std::to_string((i * (t + 1)) % kTexts) + " from t";
        const auto value = cache.Get(text, [&] { return std::make_shared<const std::string>(text + "!"); });
        if (*value != text + "!") ++wrong[t];
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

// What the process keeps for a text is what the scanner finds in it.
TEST(TextCacheTest, AnAnalysisIsThatOfItsText) {
  for (int round = 0; round < 2; ++round) {
    const auto analysis = AnalyzeSql("select !m from t where a = :p and b = ':q'");
    ASSERT_EQ(analysis->macros.size(), 1u);
    EXPECT_EQ(analysis->macros[0].name, "m");
    EXPECT_EQ(analysis->positional.text, "select !m from t where a = ? and b = ':q'");
    EXPECT_EQ(analysis->positional.names, std::vector<std::string>{"p"});
  }
}

}  // namespace
}  // namespace db
