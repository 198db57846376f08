// The text of a statement as lines, with a change count so its owner knows when to read it again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class SqlLines {
 public:
  void Add(std::string line) {
    lines_.push_back(std::move(line));
    ++version_;
  }
  void Clear() {
    lines_.clear();
    ++version_;
  }
  // Replaces the lines by `text` cut at its line breaks.
  void SetText(std::string_view text);
  // The lines joined by line breaks.
  std::string Text() const;
  const std::vector<std::string>& Lines() const { return lines_; }
  size_t Count() const { return lines_.size(); }
  std::uint64_t Version() const { return version_; }

 private:
  std::vector<std::string> lines_;
  std::uint64_t version_ = 0;
};

}  // namespace db
