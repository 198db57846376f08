// The test support's reader of the text format: what the metrics tests rely on to read a scrape.
#include "support/metrics_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using support::MetricsText;

TEST(MetricsText, ReadsSamplesLabelsEscapesAndTypes) {
  // Besides plain samples, the text holds a number with an exponent, a comma after the last label,
  // a timestamp after the value, which is ignored, and an empty line.
  const MetricsText text(
      "# HELP a_total Something counted\n"
      "# TYPE a_total counter\n"
      "a_total 3\n"
      "a_total{route=\"/x/:id\",method=\"GET\"} 1.5e3\n"
      "b{v=\"quote \\\" slash \\\\ line \\n end\",} 7 1700000000000\n"
      "\n"
      "c_bucket{le=\"+Inf\"} +Inf\n");
  EXPECT_EQ(text.Type("a_total"), "counter");
  EXPECT_EQ(text.Type("b"), "");
  EXPECT_EQ(text.Value("a_total"), 3);
  EXPECT_EQ(text.Value("a_total", {{"route", "/x/:id"}, {"method", "GET"}}), 1500);
  // Value wants the exact set of labels and finds nothing with one missing; Samples, in the next
  // line, takes the labels given as a filter.
  EXPECT_EQ(text.Value("a_total", {{"route", "/x/:id"}}), std::nullopt);
  EXPECT_EQ(text.Samples("a_total", {{"route", "/x/:id"}}).size(), 1u);
  EXPECT_EQ(text.Samples("a_total").size(), 2u);
  EXPECT_EQ(text.Value("b", {{"v", "quote \" slash \\ line \n end"}}), 7);
  EXPECT_TRUE(std::isinf(*text.Value("c_bucket", {{"le", "+Inf"}})));
}

TEST(MetricsText, RefusesMalformedLines) {
  // In order: a name that starts with a digit, an unclosed brace, an unquoted value, an unknown
  // escape, no value, a repeated label and a value that is no number.
  for (const char* line :
       {"1abc 2", "a{b=\"c\" 1", "a{b=c} 1", "a{b=\"c\\x\"} 1", "a", "a{b=\"1\",b=\"2\"} 1", "a one"}) {
    EXPECT_THROW(MetricsText{line}, std::runtime_error) << line;
  }
}

}  // namespace
