#include "params/sql_table_name.h"

#include <cctype>
#include <optional>
#include <vector>

#include "platform/text/text.h"

namespace params {
namespace {

enum class TokenKind { kWord, kQuotedName, kLiteral, kSymbol };

struct Token {
  TokenKind kind;
  std::string text;  // a quoted name without its quotes, doubled quotes made single
};

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Reads a text quoted with `quote` starting at `pos`; an unterminated one runs to the end, as the engine reads it.
std::string ReadQuoted(std::string_view sql, size_t& pos) {
  const char quote = sql[pos++];
  std::string text;
  while (pos < sql.size()) {
    const char c = sql[pos++];
    if (c != quote) {
      text.push_back(c);
      continue;
    }
    if (pos < sql.size() && sql[pos] == quote) {
      text.push_back(quote);
      ++pos;
      continue;
    }
    break;
  }
  return text;
}

// Every token outside comments and blanks, in order.
std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  size_t pos = 0;
  while (pos < sql.size()) {
    const char c = sql[pos];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++pos;
    } else if (sql.substr(pos, 2) == "--") {
      const size_t end = sql.find('\n', pos);
      pos = end == std::string_view::npos ? sql.size() : end;
    } else if (sql.substr(pos, 2) == "/*") {
      const size_t end = sql.find("*/", pos + 2);
      pos = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '"' || c == '\'') {
      const TokenKind kind = c == '"' ? TokenKind::kQuotedName : TokenKind::kLiteral;
      tokens.push_back({kind, ReadQuoted(sql, pos)});
    } else if (IsWordChar(c) || (c == '&' && pos + 1 < sql.size() && IsWordChar(sql[pos + 1]))) {
      // An "&name" macro stands where a name goes and reads as one, marker included.
      const size_t start = pos++;
      while (pos < sql.size() && IsWordChar(sql[pos]))
        ++pos;
      tokens.push_back({TokenKind::kWord, std::string(sql.substr(start, pos - start))});
    } else {
      tokens.push_back({TokenKind::kSymbol, std::string(1, c)});
      ++pos;
    }
  }
  return tokens;
}

bool IsName(const Token& token) {
  return token.kind == TokenKind::kWord || token.kind == TokenKind::kQuotedName;
}

bool IsSymbol(const Token& token, char symbol) {
  return token.kind == TokenKind::kSymbol && token.text.size() == 1 && token.text[0] == symbol;
}

// The index of the first FROM outside parentheses.
std::optional<size_t> FindOuterFrom(const std::vector<Token>& tokens) {
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (IsSymbol(tokens[i], '(')) {
      ++depth;
    } else if (IsSymbol(tokens[i], ')')) {
      if (depth > 0) --depth;
    } else if (depth == 0 && tokens[i].kind == TokenKind::kWord && text::EqualsIgnoreCase(tokens[i].text, "from")) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string FirstTableName(std::string_view sql) {
  const std::vector<Token> tokens = Tokenize(sql);
  const std::optional<size_t> from = FindOuterFrom(tokens);
  if (!from) return {};
  size_t i = *from + 1;
  if (i >= tokens.size() || !IsName(tokens[i])) return {};
  std::string name = tokens[i].text;
  // owner.table: each dot followed by a name extends it.
  while (i + 2 < tokens.size() && IsSymbol(tokens[i + 1], '.') && IsName(tokens[i + 2])) {
    name += '.' + tokens[i + 2].text;
    i += 2;
  }
  return name;
}

}  // namespace params
