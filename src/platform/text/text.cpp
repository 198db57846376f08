/*
 * Trims, compares, replaces and case-folds text, and checks or repairs UTF-8, keeping no state
 * between calls. Functions that return a view copy nothing, so the caller's buffer must outlive
 * the result. ASCII case work goes byte by byte through LowerChar and UpperChar. SequenceLength
 * alone decides what is well-formed, and validation, repair and the cutting of partial characters
 * all rest on it.
 */
#include "platform/text/text.h"

#include <algorithm>

namespace text {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Independent of the locale. Bytes from 0x80 up pass unchanged, so folding cannot break a UTF-8
// sequence.
char LowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(char a, char b) {
  return LowerChar(a) == LowerChar(b);
}

// One direction of the Latin-1 letter case. In UTF-8, U+00C0 to U+00DE are C3 80..9E and their small forms, U+00E0 to
// U+00FE, are C3 A0..BE: both runs hold one sign (U+00D7 and U+00F7) that is no letter.
struct Latin1CaseShift {
  char ascii_first;  // 'A' or 'a'
  unsigned char second_byte_first;
  unsigned char second_byte_of_sign;
  int delta;
};

// Both cases of a letter take the same number of bytes, so the copy is edited in place: É (C3 89)
// plus 0x20 becomes é (C3 A9).
std::string ShiftLatin1Case(std::string_view text, Latin1CaseShift shift) {
  std::string result(text);
  for (size_t i = 0; i < result.size(); ++i) {
    const char c = result[i];
    if (c >= shift.ascii_first && c <= shift.ascii_first + ('Z' - 'A')) {
      result[i] = static_cast<char>(c + shift.delta);
      continue;
    }
    // A C3 that ends the text has no second byte to read and is kept.
    if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < result.size()) {
      const auto next = static_cast<unsigned char>(result[i + 1]);
      // The run spans 0x1E, so it stops one short of ß (C3 9F) or ÿ (C3 BF), whose shifted bytes
      // would be other characters.
      if (next >= shift.second_byte_first && next <= shift.second_byte_first + 0x1E &&
          next != shift.second_byte_of_sign) {
        result[i + 1] = static_cast<char>(next + shift.delta);
      }
      ++i;
    }
  }
  return result;
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is none.
std::size_t SequenceLength(std::string_view text) {
  // The text must not be empty; the callers see to that.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the bounds of the second byte rule out overlong forms, surrogates and > U+10FFFF
  unsigned char high = 0xBF;
  // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so they fall
  // through to 0, as does a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would spell the surrogate
    // U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before text[1] is read; a sequence cut short counts as malformed.
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

// RepairUtf8, and RepairUtf8WithoutNul with `without_nul`.
std::string Repaired(std::string_view text, bool without_nul) {
  std::string repaired;
  // Only a starting size: each replaced byte grows to three.
  repaired.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    // One byte is given up at a time, so a good character right after a broken one survives: E2 82
    // 41 becomes two U+FFFD and "A".
    if (length == 0 || (without_nul && text.front() == '\0')) {
      repaired.append(kReplacementCharacter);
      text.remove_prefix(1);
    } else {
      repaired.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return repaired;
}

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankChar(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlankChar(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  // With nothing left to keep, substr would throw on npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string ToLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerChar);
  return lower;
}

std::string ToUpper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperChar);
  return upper;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The size test comes first, as std::equal would otherwise read past a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameIgnoringCase);
}

bool LessIgnoreCase(std::string_view a, std::string_view b) {
  // Compared as unsigned, bytes from 0x80 up sort after ASCII whether or not char is signed.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerChar(x)) < static_cast<unsigned char>(LowerChar(y));
  });
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  // An empty part is found at the beginning, which in an empty text is also the end; the second
  // test makes the answer true there too.
  return std::search(text.begin(), text.end(), part.begin(), part.end(), SameIgnoringCase) != text.end() ||
         part.empty();
}

std::string EraseAllIgnoreCase(std::string_view text, std::string_view part) {
  // An empty part would match at the same place forever.
  if (part.empty()) return std::string(text);
  // ASCII case keeps every byte where it is, so positions in the lowered copies are positions in `text`.
  const std::string lower_text = ToLower(text);
  const std::string lower_part = ToLower(part);
  std::string result;
  size_t from = 0;
  // The search resumes after the match in the original text, so a match formed by joining the
  // remains stays: "abc" taken out of "aabcbc" leaves "abc".
  for (auto at = lower_text.find(lower_part); at != std::string::npos; at = lower_text.find(lower_part, from)) {
    result.append(text.substr(from, at - from));
    from = at + part.size();
  }
  result.append(text.substr(from));
  return result;
}

std::string ToLowerLatin1(std::string_view text) {
  // 0x97 is the second byte of the multiplication sign, which must not turn into the division
  // sign.
  return ShiftLatin1Case(text, {'A', 0x80, 0x97, 0x20});
}

std::string ToUpperLatin1(std::string_view text) {
  return ShiftLatin1Case(text, {'a', 0xA0, 0xB7, -0x20});
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  while (true) {
    // Matches are taken from the left without overlap: "aa" to "b" in "aaa" gives "ba". With npos,
    // the substr below takes all that is left.
    const auto at = from.empty() ? std::string_view::npos : text.find(from);
    result.append(text.substr(0, at));
    if (at == std::string_view::npos) return result;
    result.append(to);
    text.remove_prefix(at + from.size());
  }
}

std::string WithTrailingSlash(std::string path) {
  if (!path.ends_with('/')) path.push_back('/');
  return path;
}

std::string_view WithoutTrailingSlash(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string RepairUtf8(std::string_view text) {
  return Repaired(text, false);
}

std::string RepairUtf8WithoutNul(std::string_view text) {
  return Repaired(text, true);
}

std::string_view WithoutPartialCharacter(std::string_view text) {
  // A sequence has at most four bytes, so a partial one has at most three. For "a" E2 82, the
  // second step back finds E2, whose sequence is incomplete, and both bytes go. After a complete
  // four-byte character the loop sees three continuation bytes and leaves the text whole.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (IsContinuation(byte)) continue;
    if (byte >= 0xC0 && SequenceLength(text.substr(text.size() - back)) == 0) text.remove_suffix(back);
    break;
  }
  return text;
}

// Counts the bytes that start a character, so é counts once. The text is not validated.
std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(static_cast<unsigned char>(c)); }));
}

}  // namespace text
