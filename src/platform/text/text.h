// Text helpers shared by every layer. A "blank" is any character up to and including the space: the set a message,
// a name, a header value or a setting is trimmed of before it is judged empty. Case rules are ASCII unless a name
// says otherwise: protocol text, SQL words and identifiers must not change with the letters of a language.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Blanks.
inline bool IsBlankChar(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
std::string_view Trim(std::string_view text);
// Without the given characters at both ends, for a format whose rule is narrower than the blanks: there, another
// control character around a value is part of it and makes it invalid.
std::string_view Trim(std::string_view text, std::string_view characters);
inline bool IsBlank(std::string_view text) {
  return Trim(text).empty();
}

// ASCII letter case; every other byte is kept.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// An order in which names that differ only in ASCII case are equivalent.
bool LessIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool ContainsIgnoreCase(std::string_view text, std::string_view part);
// Every occurrence of `part`, compared without regard to ASCII case, taken out.
std::string EraseAllIgnoreCase(std::string_view text, std::string_view part);

// Letter case of UTF-8 text for people: the ASCII letters and the Latin-1 ones (the accented letters of Portuguese,
// U+00C0 to U+00FE but the multiplication and division signs). ß and ÿ, which have no capital there, are kept, as is
// every other character.
std::string ToLowerLatin1(std::string_view text);
std::string ToUpperLatin1(std::string_view text);

// Plain replacement: no pattern, no format, the replacement is never scanned again; an empty `from` replaces nothing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// A folder or base URL ends in one "/" (an empty one becomes "/"), so a name can be appended to it.
std::string WithTrailingSlash(std::string path);
// Without one trailing "/", if there is one.
std::string_view WithoutTrailingSlash(std::string_view path);

// UTF-8. Well-formed means no overlong forms, no surrogates and nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view text);
// The text with every byte that is not part of a well-formed sequence replaced by U+FFFD, so a JSON document or a
// UTF-8 column always takes it.
std::string RepairUtf8(std::string_view text);
// The same, and every NUL byte (well-formed as it is) becomes U+FFFD too: a text that is stored whole on every
// engine, as a PostgreSQL text ends at a NUL where a Firebird one goes on.
std::string RepairUtf8WithoutNul(std::string_view text);
// Text cut at a byte count may end inside a character: that partial character is left out rather than repaired.
std::string_view WithoutPartialCharacter(std::string_view text);
// The characters of UTF-8 text (continuation bytes do not count).
std::size_t CharacterCount(std::string_view text);

}  // namespace text
