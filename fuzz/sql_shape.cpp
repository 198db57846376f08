/*
 * Checks that a statement is a known base text followed by nothing but clauses a small grammar
 * allows, and tells where it stops fitting. ShapeError takes off the base, Tokenize cuts the
 * remainder into tokens, and a Parser made for that one call reads them from left to right. The
 * parser's methods share one position, at_, and the single-token readers move it only on a match,
 * so a caller can try another form next. An empty string means the shape is accepted.
 */
#include "fuzz/sql_shape.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "params/field_reference.h"
#include "platform/text/text.h"

namespace fuzz {
namespace {

// A literal holds its text without the quotes, so the kind is what tells the literal 'and' from
// the word and, or a quoted question mark from a placeholder. Equality compares kind and text,
// which Fragment relies on.
struct Token {
  enum Kind { kWord, kLiteral, kPlaceholder, kSymbol } kind;
  std::string text;
  bool operator==(const Token&) const = default;
};

// The dot keeps "age.id_age" in one token, and bytes from 0x80 up keep a UTF-8 letter whole.
// Digits count too, so 10 is a word that Number examines later. The cast is needed because isalnum
// is undefined for negative char values.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Words, quoted literals (a doubled quote stays inside), "?" and the operators the builder writes; anything else
// (comments, semicolons, other quotes) fails.
std::optional<std::vector<Token>> Tokenize(std::string_view sql, std::string& error) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (IsWordChar(c)) {
      size_t end = i;
      while (end < sql.size() && IsWordChar(sql[end]))
        ++end;
      tokens.push_back({Token::kWord, std::string(sql.substr(i, end - i))});
      i = end;
    } else if (c == '\'') {
      std::string text;
      size_t end = i + 1;
      while (true) {
        // Running out of text before the closing quote refuses the whole statement, since
        // everything after the open quote would be read as a value.
        if (end >= sql.size()) {
          error = "unterminated literal at " + std::to_string(i);
          return std::nullopt;
        }
        if (sql[end] == '\'') {
          // A doubled quote is one quote of the value: 'it''s' gives the text it's and reading
          // goes on, while a lone quote closes the literal.
          if (end + 1 < sql.size() && sql[end + 1] == '\'') {
            text += '\'';
            end += 2;
            continue;
          }
          break;
        }
        text += sql[end++];
      }
      tokens.push_back({Token::kLiteral, std::move(text)});
      i = end + 1;
    } else if (c == '?') {
      tokens.push_back({Token::kPlaceholder, "?"});
      ++i;
    } else {
      // Two-character operators stand before their one-character beginnings. With "<" first, "<="
      // would split into "<" and "=", and the parser would find no value after the comparison.
      static constexpr std::string_view kSymbols[] = {"<>", ">=", "<=", "||", "=", ">", "<", "(", ")", ","};
      bool found = false;
      for (const auto symbol : kSymbols) {
        if (sql.substr(i, symbol.size()) == symbol) {
          tokens.push_back({Token::kSymbol, std::string(symbol)});
          i += symbol.size();
          found = true;
          break;
        }
      }
      if (!found) {
        error = "unexpected character '" + std::string(1, c) + "' at " + std::to_string(i);
        return std::nullopt;
      }
    }
  }
  return tokens;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, const ShapeRules& rules) : tokens_(std::move(tokens)), rules_(rules) {
    for (const auto& fragment : rules.fragments) {
      std::string ignored;
      // Fragments are cut by the same rules as the statement, so spacing does not matter when they
      // are compared. One that cannot be cut is left out and matches nothing.
      if (auto tokens = Tokenize(fragment, ignored)) fragments_.push_back(std::move(*tokens));
    }
  }

  // Each clause is optional but has its fixed place. A failure ends the check at once, so at_
  // still marks about where reading stopped when Fail builds the message.
  std::string Check() {
    if (Word("where")) {
      do {
        if (!Condition()) return Fail("a condition");
      } while (Word("and"));
    }
    if (Word("order")) {
      if (!Word("by")) return Fail("by");
      do {
        if (!Reference()) return Fail("a sort reference");
        if (!Nulls(Direction())) return Fail("the nulls of the direction");
      } while (Symbol(","));
    }
    if (!(rules_.postgresql ? PostgreSqlWindow() : FirebirdWindow())) return Fail("a fetch window");
    // Leftover tokens are what catches foreign text. In "where a = ? or b = ?" the condition ends
    // after the first placeholder, no later clause accepts "or", and the check fails here.
    if (at_ != tokens_.size()) return Fail("the end");
    return {};
  }

 private:
  std::string Fail(const char* expected) const {
    std::string near;
    for (size_t i = at_; i < tokens_.size() && i < at_ + 6; ++i)
      near += " " + tokens_[i].text;
    return std::string("expected ") + expected + " at token " + std::to_string(at_) + " near:" + near;
  }

  const Token* Peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }

  // The comparison is exact, so keywords must be in lower case, as the builder writes them.
  bool Word(std::string_view word) {
    if (const Token* t = Peek(); t && t->kind == Token::kWord && t->text == word) return ++at_, true;
    return false;
  }
  bool Symbol(std::string_view symbol) {
    if (const Token* t = Peek(); t && t->kind == Token::kSymbol && t->text == symbol) return ++at_, true;
    return false;
  }
  bool Percent() {
    if (const Token* t = Peek(); t && t->kind == Token::kLiteral && t->text == "%") return ++at_, true;
    return false;
  }
  bool Number() {
    const Token* t = Peek();
    if (!t || t->kind != Token::kWord || t->text.empty()) return false;
    for (const char c : t->text) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return ++at_, true;
  }
  bool Reference() {
    const Token* t = Peek();
    if (!t || t->kind != Token::kWord || !params::IsFieldReference(t->text)) return false;
    if (!rules_.columns.empty()) {
      // Without a dot, find gives npos and adding 1 wraps to 0, so the whole word is the column;
      // "age.id_age" gives "id_age".
      const std::string_view column = std::string_view(t->text).substr(t->text.find('.') + 1);
      if (std::none_of(rules_.columns.begin(), rules_.columns.end(),
                       [&](const std::string& known) { return text::EqualsIgnoreCase(known, column); })) {
        return false;
      }
    }
    return ++at_, true;
  }
  // Whether the term goes down.
  bool Direction() {
    // No direction leaves the position alone and returns false, the same as going up, so "nulls
    // first" is the placement accepted after a bare reference.
    const Token* t = Peek();
    if (!t || t->kind != Token::kWord || !params::IsDirection(t->text)) return false;
    ++at_;
    return text::EqualsIgnoreCase(t->text, "desc");
  }
  // The placement of nulls, when written, is the low end: first going up, last going down.
  bool Nulls(bool down) {
    if (!Word("nulls")) return true;
    return Word(down ? "last" : "first");
  }
  bool FirebirdWindow() {
    const bool skips = Word("offset");
    // The engine reads the largest 64-bit offset as none at all and returns the first rows.
    if (const Token* t = Peek(); skips && t && t->text == "9223372036854775807") return false;
    if (skips && !(Number() && Word("rows"))) return false;
    if (!Word("fetch")) return true;
    // The wording depends on the offset: "offset 20 rows fetch next 10 rows only", but "fetch
    // first 10 rows only" without one.
    return Word(skips ? "next" : "first") && Number() && Word("rows") && Word("only");
  }
  bool PostgreSqlWindow() {
    // Both parts are optional, but limit must come before offset and each needs its number.
    if (Word("limit") && !Number()) return false;
    return !Word("offset") || Number();
  }
  bool AtConditionEnd() const {
    const Token* t = Peek();
    return t == nullptr || (t->kind == Token::kWord && (t->text == "and" || t->text == "order" || t->text == "offset" ||
                                                        t->text == "fetch" || t->text == "limit"));
  }
  // A pattern on a column that is not text compares the column's text.
  bool TextOfReference() {
    // Condition has already taken the word cast, so this reads from the parenthesis, as in
    // "(age.id_age as varchar(20))".
    return Symbol("(") && Reference() && Word("as") && Word("varchar") && Symbol("(") && Number() && Symbol(")") &&
           Symbol(")");
  }
  bool Value() {
    const Token* t = Peek();
    if (t && (t->kind == Token::kPlaceholder || (rules_.literals && t->kind == Token::kLiteral))) return ++at_, true;
    return false;
  }
  bool Fragment() {
    for (const auto& fragment : fragments_) {
      // The length test must come first, because std::equal with three iterators would read past
      // the last token. The position moves only on a full match, so Reference can still try the
      // same token.
      if (at_ + fragment.size() > tokens_.size()) continue;
      if (std::equal(fragment.begin(), fragment.end(), tokens_.begin() + static_cast<std::ptrdiff_t>(at_))) {
        at_ += fragment.size();
        return true;
      }
    }
    return false;
  }

  bool Pattern() {
    // In inline mode a value may itself be '%': a form counts only when what follows can end the condition.
    const size_t start = at_;
    // Each form restarts from the same token. For '%' || '%' inline, "contains" fails for want of
    // a second "||", then "begins" reads the first '%' as the value. For '%' || '%' || ? the
    // shorter forms do match the first three tokens, but "||" follows, so AtConditionEnd turns
    // them down.
    for (int form = 0; form < 3; ++form) {
      at_ = start;
      const bool read = form == 0   ? Percent() && Symbol("||") && Value() && Symbol("||") && Percent()  // contains
                        : form == 1 ? Value() && Symbol("||") && Percent()                               // begins
                                    : Percent() && Symbol("||") && Value();                              // ends
      if (read && AtConditionEnd()) return true;
    }
    return false;
  }

  bool Condition() {
    if (Word("extract")) {
      return Symbol("(") && (Word("month") || Word("year")) && Word("from") && (Fragment() || Reference()) &&
             Symbol(")") && Symbol("=") && Value();
    }
    if (Word("cast")) {
      if (!TextOfReference()) return false;
      Word("not");
      return Word("like") && Pattern();
    }
    if (!Reference()) return false;
    // Symbol compares whole tokens, so ">" cannot match the start of ">=" and the order of this
    // list is free.
    for (const char* comparison : {"=", "<>", ">=", "<=", ">", "<"}) {
      if (Symbol(comparison)) return Value();
    }
    if (Word("is")) {
      Word("not");
      return Word("null");
    }
    // The result is ignored because the negation is optional; a "not" with no like, in or between
    // after it falls through to the final false.
    Word("not");
    if (Word("like")) return Pattern();
    if (Word("in")) {
      if (!Symbol("(")) return false;
      do {
        if (!Value()) return false;
      } while (Symbol(","));
      return Symbol(")");
    }
    // The "and" between the two bounds is taken here, so in "a between ? and ? and b = ?" the loop
    // in Check sees only the second one.
    if (Word("between")) return Value() && Word("and") && Value();
    return false;
  }

  std::vector<Token> tokens_;
  // Held by reference, so the rules must outlive the parser; in ShapeError they do, as the parser
  // is a temporary there.
  const ShapeRules& rules_;
  std::vector<std::vector<Token>> fragments_;
  size_t at_ = 0;
};

}  // namespace

std::string ShapeError(std::string_view sql, const ShapeRules& rules) {
  // A statement shorter than the base yields a shorter prefix and is refused here, which also
  // keeps the next substr within range.
  if (sql.substr(0, rules.base.size()) != rules.base) return "the base statement was changed";
  std::string error;
  auto tokens = Tokenize(sql.substr(rules.base.size()), error);
  if (!tokens) return error;
  return Parser(std::move(*tokens), rules).Check();
}

}  // namespace fuzz
