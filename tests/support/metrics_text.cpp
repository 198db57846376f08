/*
 * Parses a metrics scrape into samples and family types that tests can query. The constructor cuts
 * the text into lines and passes each sample line through the readers for name, labels and value.
 * The name and label readers share one cursor, `at`: each starts where the one before stopped and
 * leaves it just past what it consumed. A line that does not fit throws with its full text, so no
 * half-read object results. The lookups afterwards only scan what was stored.
 */
#include "support/metrics_text.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace support {
namespace {

[[noreturn]] void Malformed(std::string_view line, std::string_view why) {
  throw std::runtime_error("metrics text: " + std::string(why) + ": " + std::string(line));
}

// A digit may not come first: "p99" is a name, "99p" is not.
bool NameCharacter(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (!first && c >= '0' && c <= '9');
}

// Reads a metric or label name at `at`; moves past it.
std::string ReadName(std::string_view line, std::size_t& at) {
  const std::size_t start = at;
  while (at < line.size() && NameCharacter(line[at], at == start))
    ++at;
  if (at == start) Malformed(line, "a name was expected");
  return std::string(line.substr(start, at - start));
}

// Reads a quoted label value at `at`; moves past the closing quote.
std::string ReadQuoted(std::string_view line, std::size_t& at) {
  if (at >= line.size() || line[at] != '"') Malformed(line, "a quoted value was expected");
  std::string value;
  for (++at; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      ++at;
      return value;
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    // Steps onto the escaped character; a backslash at the end of the line leaves the loop and
    // counts as an unterminated value.
    if (++at == line.size()) break;
    switch (line[at]) {
      case '\\':
        value += '\\';
        break;
      case '"':
        value += '"';
        break;
      case 'n':
        value += '\n';
        break;
      default:
        Malformed(line, "an unknown escape");
    }
  }
  Malformed(line, "an unterminated value");
}

MetricLabels ReadLabels(std::string_view line, std::size_t& at) {
  MetricLabels labels;
  // Without a '{' the set stays empty and `at` does not move, so `up 1` is a sample with no
  // labels.
  if (at >= line.size() || line[at] != '{') return labels;
  ++at;
  while (at < line.size() && line[at] != '}') {
    std::string name = ReadName(line, at);
    if (at >= line.size() || line[at] != '=') Malformed(line, "'=' was expected");
    ++at;
    std::string value = ReadQuoted(line, at);
    if (!labels.emplace(std::move(name), std::move(value)).second) Malformed(line, "a label given twice");
    // A comma right before '}' is accepted, so {a="1",} reads as one label.
    if (at < line.size() && line[at] == ',') ++at;
  }
  if (at >= line.size()) Malformed(line, "'}' was expected");
  ++at;
  return labels;
}

double ReadValue(std::string_view line, std::string_view text) {
  if (text == "+Inf") return std::numeric_limits<double>::infinity();
  if (text == "-Inf") return -std::numeric_limits<double>::infinity();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  const std::string copy(text);
  std::size_t used = 0;
  double value = 0;
  // A number too large for a double, such as 1e999, throws here too and is reported like text that
  // is no number.
  try {
    value = std::stod(copy, &used);
  } catch (const std::exception&) {
    Malformed(line, "a number was expected");
  }
  // stod stops at the first character it cannot use: "12x" gives 12 with `used` 2 of 3, which must
  // not pass as a value.
  if (used != copy.size()) Malformed(line, "a number was expected");
  return value;
}

}  // namespace

MetricsText::MetricsText(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Skips the newline as well. The last line may lack one; then the whole rest is consumed and
    // the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (line.starts_with("# TYPE ")) {
        const std::string_view rest = line.substr(7);
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) Malformed(line, "a type was expected");
        types_[std::string(rest.substr(0, space))] = std::string(rest.substr(space + 1));
      }
      continue;
    }
    std::size_t at = 0;
    MetricSample sample;
    sample.name = ReadName(line, at);
    sample.labels = ReadLabels(line, at);
    if (at >= line.size() || line[at] != ' ') Malformed(line, "a space before the value was expected");
    std::string_view rest = line.substr(at + 1);
    rest = rest.substr(0, rest.find(' '));  // a timestamp may follow
    sample.value = ReadValue(line, rest);
    samples_.push_back(std::move(sample));
  }
}

// The label sets must be equal, so asking with no labels does not find a sample that has some. If
// a scrape repeats a sample, the first line wins.
std::optional<double> MetricsText::Value(std::string_view name, const MetricLabels& labels) const {
  for (const MetricSample& sample : samples_) {
    if (sample.name == name && sample.labels == labels) return sample.value;
  }
  return std::nullopt;
}

std::vector<MetricSample> MetricsText::Samples(std::string_view name, const MetricLabels& labels) const {
  std::vector<MetricSample> found;
  for (const MetricSample& sample : samples_) {
    if (sample.name != name) continue;
    // Labels beyond those asked for do not matter: {code="200"} also matches a sample with
    // code="200" and method="GET". With no labels asked for, the name alone decides.
    bool all = true;
    for (const auto& [key, value] : labels) {
      const auto it = sample.labels.find(key);
      all = all && it != sample.labels.end() && it->second == value;
    }
    if (all) found.push_back(sample);
  }
  return found;
}

std::string MetricsText::Type(std::string_view family) const {
  const auto found = types_.find(family);
  return found == types_.end() ? std::string() : found->second;
}

}  // namespace support
