/*
 * Finds names, placeholders and words in SQL by a left-to-right scan that jumps over quoted text
 * and comments; the scanning functions share one helper that tells whether something to skip
 * begins at the current offset. FindReferences gives offsets into the text, and macro expansion
 * and the positional form are built by copying the stretches between them. AnalyzeSql holds the
 * macro references and the positional form in a process-wide cache, while ToNumbered expects text
 * whose parameters are question marks already.
 */
#include "platform/db/sql_scanner.h"

#include <cctype>

#include "platform/db/text_cache.h"
#include "platform/text/text.h"

namespace db {
namespace {

// Digits and $ may follow but not start a name, so ":1" is no parameter. The cast is needed
// because isalpha is undefined for negative char values, which bytes outside ASCII can be.
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// The offset just past the literal, identifier or comment that starts at `pos`, or `pos` when none starts there.
size_t SkipQuotedOrComment(std::string_view sql, size_t pos) {
  // Reads without a bounds check, so pos must lie inside the text.
  const char c = sql[pos];
  if (c == '\'' || c == '"') {
    // A doubled quote is an escaped quote; an unterminated one runs to the end, as the engine would read it.
    size_t i = pos + 1;
    while (i < sql.size()) {
      if (sql[i] == c) {
        if (i + 1 < sql.size() && sql[i + 1] == c) {
          // For 'it''s' at offset 0 the quotes at 3 and 4 are jumped together and the one at 6
          // closes the literal, so the answer is 7.
          i += 2;
          continue;
        }
        return i + 1;
      }
      ++i;
    }
    return sql.size();
  }
  if (c == '-' && pos + 1 < sql.size() && sql[pos + 1] == '-') {
    const size_t end = sql.find('\n', pos);
    // The line break is not part of the comment, so callers handle it as ordinary text.
    return end == std::string_view::npos ? sql.size() : end;
  }
  if (c == '/' && pos + 1 < sql.size() && sql[pos + 1] == '*') {
    const size_t end = sql.find("*/", pos + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
  }
  return pos;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  return text::EqualsIgnoreCase(a, b);
}

std::vector<SqlReference> FindReferences(std::string_view sql, std::string_view markers) {
  std::vector<SqlReference> references;
  size_t pos = 0;
  while (pos < sql.size()) {
    if (const size_t skipped = SkipQuotedOrComment(sql, pos); skipped != pos) {
      pos = skipped;
      continue;
    }
    const char c = sql[pos];
    // A marker glued to a name before it (a:b) is not a reference, nor the second colon of a cast (x::int).
    const bool after_name = pos > 0 && (IsNameChar(sql[pos - 1]) || (c == ':' && sql[pos - 1] == ':'));
    if (markers.find(c) != std::string_view::npos && !after_name && pos + 1 < sql.size() && IsNameStart(sql[pos + 1])) {
      size_t end = pos + 2;
      while (end < sql.size() && IsNameChar(sql[end]))
        ++end;
      // In "a = :id" the marker is at 4 and end is 7, which leaves "id" as the name.
      references.push_back({c, pos, end, std::string(sql.substr(pos + 1, end - pos - 1))});
      pos = end;
      continue;
    }
    ++pos;
  }
  return references;
}

std::string ExpandMacros(std::string_view sql, const std::function<std::string_view(std::string_view)>& lookup) {
  std::string result;
  result.reserve(sql.size());
  size_t copied = 0;
  for (const SqlReference& reference : AnalyzeSql(sql)->macros) {
    result.append(sql.substr(copied, reference.begin - copied));
    // The inserted value is not scanned again, so a macro reference inside it stays as text.
    result.append(lookup(reference.name));
    copied = reference.end;
  }
  result.append(sql.substr(copied));
  return result;
}

PositionalSql ToPositional(std::string_view sql) {
  PositionalSql result;
  result.text.reserve(sql.size());
  size_t copied = 0;
  for (SqlReference& reference : FindReferences(sql, ":")) {
    result.text.append(sql.substr(copied, reference.begin - copied));
    result.text.push_back('?');
    result.names.push_back(std::move(reference.name));
    copied = reference.end;
  }
  result.text.append(sql.substr(copied));
  return result;
}

std::shared_ptr<const SqlAnalysis> AnalyzeSql(std::string_view sql) {
  // The service's statements take a few hundred kilobytes; the rest of the room is for texts that macros and
  // request filters produce.
  static TextCache<std::shared_ptr<const SqlAnalysis>> analyses(4 << 20);
  return analyses.Get(sql, [&] {
    auto analysis = std::make_shared<SqlAnalysis>();
    analysis->macros = FindReferences(sql, "!&");
    // With macros still in place this is not the final form: a macro's value can bring in
    // parameters of its own, which are found only by analysing the expanded text.
    analysis->positional = ToPositional(sql);
    return std::shared_ptr<const SqlAnalysis>(std::move(analysis));
  });
}

NumberedSql ToNumbered(std::string_view sql) {
  NumberedSql result;
  result.text.reserve(sql.size() + 8);
  size_t pos = 0;
  while (pos < sql.size()) {
    if (const size_t skipped = SkipQuotedOrComment(sql, pos); skipped != pos) {
      // Skipped stretches are copied whole, so "a = ? and b = '?'" becomes "a = $1 and b = '?'"
      // with a count of 1.
      result.text.append(sql.substr(pos, skipped - pos));
      pos = skipped;
      continue;
    }
    if (sql[pos] == '?') {
      result.text += '$';
      result.text += std::to_string(++result.count);
    } else {
      result.text += sql[pos];
    }
    ++pos;
  }
  return result;
}

std::string_view FirstWord(std::string_view sql) {
  size_t pos = 0;
  while (pos < sql.size()) {
    // Comments are passed over but a quote stops the search, so text that opens with a literal or
    // quoted identifier yields an empty word.
    if (const size_t skipped = SkipQuotedOrComment(sql, pos); skipped != pos && sql[pos] != '\'' && sql[pos] != '"') {
      pos = skipped;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(sql[pos])) != 0 || sql[pos] == '(') {
      ++pos;
      continue;
    }
    break;
  }
  size_t end = pos;
  while (end < sql.size() && IsNameChar(sql[end]))
    ++end;
  // The view points into the caller's text and is valid only as long as that text.
  return sql.substr(pos, end - pos);
}

bool StartsWithSelect(std::string_view sql) {
  const std::string_view word = FirstWord(sql);
  return NamesEqual(word, "select") || NamesEqual(word, "with");
}

bool ContainsWord(std::string_view sql, std::initializer_list<std::string_view> words) {
  size_t pos = 0;
  while (pos < sql.size()) {
    if (const size_t skipped = SkipQuotedOrComment(sql, pos); skipped != pos) {
      pos = skipped;
      continue;
    }
    // A letter right after a name character is inside a longer token: in "2update" the u follows a
    // digit, so "update" does not match there.
    if (!IsNameStart(sql[pos]) || (pos > 0 && IsNameChar(sql[pos - 1]))) {
      ++pos;
      continue;
    }
    size_t end = pos + 1;
    while (end < sql.size() && IsNameChar(sql[end]))
      ++end;
    for (const std::string_view word : words) {
      if (NamesEqual(sql.substr(pos, end - pos), word)) return true;
    }
    pos = end;
  }
  return false;
}

}  // namespace db
