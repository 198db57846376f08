// Reads SQL text the way the engine will: quoted literals ('it''s'), quoted identifiers ("Name"), line comments
// (-- ...) and block comments (/* ... */) are never looked into, so a ":x" or "!x" inside them stays text.
// Outside them, ":name" is a named parameter and "!name" or "&name" a macro; "!=", "?" and a "::" cast are left
// alone.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db {

struct SqlReference {
  char marker;   // ':' for a parameter, '!' or '&' for a macro
  size_t begin;  // the marker's offset
  size_t end;    // one past the name
  std::string name;
};

// The references whose marker is in `markers`, in text order.
std::vector<SqlReference> FindReferences(std::string_view sql, std::string_view markers);

// Every macro reference replaced by the raw text that `lookup` gives for its name; names without a value are
// replaced by nothing.
std::string ExpandMacros(std::string_view sql, const std::function<std::string_view(std::string_view)>& lookup);

// The text with every ":name" replaced by "?", and the name of each "?" position in order (a name used twice
// fills two positions).
struct PositionalSql {
  std::string text;
  std::vector<std::string> names;
};
PositionalSql ToPositional(std::string_view sql);

// What a statement's text holds for the query that runs it: its macro references and the text in positional form.
// It depends on the text alone (no engine reads it differently), and is worked out once per distinct text in the
// process and shared, immutable, by every thread.
struct SqlAnalysis {
  std::vector<SqlReference> macros;  // "!name" and "&name", in text order
  PositionalSql positional;          // of the text as it stands, macros left in place
};
std::shared_ptr<const SqlAnalysis> AnalyzeSql(std::string_view sql);

// The text with every "?" replaced by "$1", "$2", ... in order (for engines that number their parameters), and how
// many there were.
struct NumberedSql {
  std::string text;
  size_t count = 0;
};
NumberedSql ToNumbered(std::string_view sql);

// The statement's first word (leading blanks, comments and opening parentheses skipped), as written.
std::string_view FirstWord(std::string_view sql);
// True when the statement's first word is SELECT or WITH: a statement that yields rows through a cursor.
bool StartsWithSelect(std::string_view sql);
// True when one of `words` (letter case aside) stands as a whole word outside literals, quoted identifiers and
// comments.
bool ContainsWord(std::string_view sql, std::initializer_list<std::string_view> words);

bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace db
