/*
 * Loads the setup file as JSON and hands out its members as text. ReadSetupFile reads the bytes,
 * DecodeText brings them to UTF-8 and the parser sees only that result; SetupText then looks up a
 * member in the parsed object. Failures are thrown as std::runtime_error naming the file.
 */
#include "ops/setup_file.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unordered_set>

#include "ops/io_utils.h"
#include "platform/text/text.h"

namespace ops {

// The path is looked up when the returned function is called, not when it is made.
SetupFileLocator ModuleSetupFile() {
  return [] { return std::filesystem::path(IOUtils::GetSetupDirectory()); };
}

namespace {

// Writes 1 to 4 bytes by range: 0x20AC becomes E2 82 AC. The value is not checked, so callers must
// replace surrogates first.
void AppendUtf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string FromUtf16(std::string_view bytes, bool big_endian) {
  std::string out;
  auto unit = [&](std::size_t at) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  // Takes two bytes at a time; an odd byte at the end is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t code_point = unit(i);
    if (code_point >= 0xD800 && code_point <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
        // skips the second half; when that unit is not a low surrogate, i stays put and the unit
        // is decoded on the next turn.
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (code_point >= 0xD800 && code_point <= 0xDFFF) code_point = 0xFFFD;  // an unpaired surrogate
    AppendUtf8(out, code_point);
  }
  return out;
}

std::string FromWindows1252(std::string_view bytes) {
  // 0x80-0x9F differ from Latin-1; the five unassigned bytes keep their C1 code points.
  static constexpr std::array<std::uint16_t, 32> kHigh{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Byte 0x80 takes kHigh[0], 0x20AC, while 0xE7 is already its own code point.
    AppendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte);
  }
  return out;
}

}  // namespace

// The order matters: the UTF-16 marks are not valid UTF-8, so they must be tested before the
// validity check, and Windows-1252 comes last because it accepts any byte.
std::string DecodeText(std::string_view bytes) {
  // The mark promises UTF-8; bytes that break the promise become U+FFFD, as the result must be UTF-8 all through.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return text::RepairUtf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return FromUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return FromUtf16(bytes.substr(2), true);
  if (text::IsValidUtf8(bytes)) return std::string(bytes);
  return FromWindows1252(bytes);
}

nlohmann::json ReadSetupFile(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) throw std::runtime_error(file.string() + " not found");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + " cannot be read");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // The parser keeps the last of two equal member names; the first must win, so later ones are dropped while
  // parsing (depth 1 is the top-level object).
  std::unordered_set<std::string> seen;
  const nlohmann::json::parser_callback_t first_wins = [&seen](int depth, nlohmann::json::parse_event_t event,
                                                               nlohmann::json& parsed) {
    if (event != nlohmann::json::parse_event_t::key || depth != 1) return true;
    // Returning false drops the key together with its value, so {"a":1,"a":2} keeps 1. Objects
    // further down are not filtered.
    return seen.insert(parsed.get<std::string>()).second;
  };
  // Without exceptions, a syntax error yields a discarded value, which is not an object either, so
  // both cases end in the error below.
  nlohmann::json setup = nlohmann::json::parse(DecodeText(bytes), first_wins, /*allow_exceptions=*/false);
  if (!setup.is_object()) throw std::runtime_error(file.string() + " is not a JSON object");
  return setup;
}

// Numbers and booleans are given as their JSON text, 8080 as "8080" and true as "true". A null, an
// array or an object throws, as does a missing member.
std::string SetupText(const nlohmann::json& setup, const std::string& member, const std::filesystem::path& file) {
  const auto found = setup.find(member);
  if (found == setup.end()) {
    throw std::runtime_error(file.string() + " has no member \"" + member + "\"");
  }
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number() || found->is_boolean()) return found->dump();
  throw std::runtime_error("the member \"" + member + "\" of " + file.string() + " is not a text");
}

}  // namespace ops
