/*
 * Builds changed copies of strings and answers questions about them; the input itself is never
 * modified. The replacing and searching functions leave case folding to the web helpers, while
 * LowerCase, UpperCase and CharacterCount work directly on UTF-8 bytes. Both case conversions
 * overwrite bytes in place in their copy, so the result is as long as the input.
 */
#include "params/text.h"

#include "platform/web/text.h"

namespace params {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  while (true) {
    // An empty `from` would match at 0 forever without consuming anything, so it counts as not
    // found and the text comes back unchanged. Matches do not overlap: replacing "aa" by "a" in
    // "aaa" gives "aa".
    const auto at = from.empty() ? std::string_view::npos : text.find(from);
    result.append(text.substr(0, at));
    if (at == std::string_view::npos) return result;
    result.append(to);
    text.remove_prefix(at + from.size());
  }
}

std::string EraseAllIgnoreCase(std::string_view text, std::string_view part) {
  if (part.empty()) return std::string(text);
  const std::string lower_text = web::ToLower(text);
  const std::string lower_part = web::ToLower(part);
  std::string result;
  size_t from = 0;
  // Positions found in the lowered copy cut the original text, so lowering must keep every byte at
  // its place. Text that closes up around a removed part is not searched again: taking "ab" out of
  // "aabb" leaves "ab".
  for (auto at = lower_text.find(lower_part); at != std::string::npos; at = lower_text.find(lower_part, from)) {
    result.append(text.substr(from, at - from));
    from = at + part.size();
  }
  result.append(text.substr(from));
  return result;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && web::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsOutsideLiterals(std::string_view sql, std::string_view part) {
  std::string outside(sql);
  bool quoted = false;
  for (char& c : outside) {
    // A doubled quote closes and opens again, which leaves the text between them inside.
    if (c == '\'') {
      quoted = !quoted;
    } else if (quoted) {
      // Blanking instead of removing keeps the words on both sides of a literal apart. The quotes
      // themselves stay, and an unclosed literal is blanked to the end.
      c = ' ';
    }
  }
  return web::ContainsIgnoreCase(outside, part);
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (size_t i = 0; i < result.size(); ++i) {
    const auto byte = static_cast<unsigned char>(result[i]);
    if (byte >= 'A' && byte <= 'Z') {
      result[i] = static_cast<char>(byte + ('a' - 'A'));
      continue;
    }
    // U+00C0 to U+00DE (but U+00D7, the multiplication sign) are C3 80..9E; their small forms are C3 A0..BE.
    if (byte == 0xC3 && i + 1 < result.size()) {
      const auto next = static_cast<unsigned char>(result[i + 1]);
      // Both forms share the lead byte C3 and lie 0x20 apart: Ç (C3 87) becomes ç (C3 A7).
      if (next >= 0x80 && next <= 0x9E && next != 0x97) result[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return result;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (size_t i = 0; i < result.size(); ++i) {
    const auto byte = static_cast<unsigned char>(result[i]);
    if (byte >= 'a' && byte <= 'z') {
      result[i] = static_cast<char>(byte - ('a' - 'A'));
      continue;
    }
    // U+00E0 to U+00FE (but U+00F7, the division sign) are C3 A0..BE; their capitals are C3 80..9E.
    if (byte == 0xC3 && i + 1 < result.size()) {
      const auto next = static_cast<unsigned char>(result[i + 1]);
      // The range leaves out ß (C3 9F) and ÿ (C3 BF), so both pass through unchanged.
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) result[i + 1] = static_cast<char>(next - 0x20);
      ++i;
    }
  }
  return result;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (const char c : text) {
    // Continuation bytes have the form 10xxxxxx, so "ção" with its five bytes counts as 3.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace params
