/*
 * Cuts a statement's text into lines and joins them again, so CRLF breaks come back as LF.
 */
#include "platform/db/sql_lines.h"

namespace db {

void SqlLines::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  // Going on while start equals the size keeps an empty last line: "a\n" gives "a" and "", and
  // empty text gives one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    start = end + 1;
  }
  ++version_;
}

std::string SqlLines::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

}  // namespace db
