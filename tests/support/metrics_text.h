// Prometheus's text format (version 0.0.4) read back, so that tests check a scrape by its samples.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

using MetricLabels = std::map<std::string, std::string>;

struct MetricSample {
  std::string name;
  MetricLabels labels;
  double value = 0;
};

class MetricsText {
 public:
  // Reads every line: "# TYPE name type" gives a family's type, other comments and blank lines are skipped, any
  // other line is a sample `name{label="value",...} value [timestamp]`, label values with \\, \" and \n escaped.
  // Throws std::runtime_error naming the line that is none of these.
  explicit MetricsText(std::string_view text);

  // The value of the sample with exactly these labels; nullopt when there is none.
  std::optional<double> Value(std::string_view name, const MetricLabels& labels = {}) const;
  // The samples of `name` whose labels include all of `labels`.
  std::vector<MetricSample> Samples(std::string_view name, const MetricLabels& labels = {}) const;
  // The type that "# TYPE" gave the family; empty when none did.
  std::string Type(std::string_view family) const;

 private:
  std::vector<MetricSample> samples_;
  std::map<std::string, std::string, std::less<>> types_;
};

}  // namespace support
