// Plain text replacement: no pattern, no format, the replacement is never scanned again.
#pragma once

#include <string>
#include <string_view>

namespace params {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Every occurrence of `part`, compared without regard to ASCII case, taken out.
std::string EraseAllIgnoreCase(std::string_view text, std::string_view part);

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// Whether `part` occurs in SQL text, compared without regard to ASCII case, outside its single-quoted literals
// (a doubled quote stays inside): a value written inline must not pass for a clause of the statement.
bool ContainsOutsideLiterals(std::string_view sql, std::string_view part);

// UTF-8 text for people with its ASCII and Latin-1 capitals (the accented letters of Portuguese) in lower case;
// every other character is kept.
std::string LowerCase(std::string_view text);
// The same with the small letters in upper case (ß and ÿ, which have no capital there, are kept).
std::string UpperCase(std::string_view text);

// The characters of UTF-8 text (continuation bytes do not count).
size_t CharacterCount(std::string_view text);

}  // namespace params
