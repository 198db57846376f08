/*
 * Turns bytes into Base64 text broken into lines, and back. Both directions gather 24 bits at a
 * time in an integer and share one alphabet: the encoder indexes it, and the decoder uses a
 * reverse table built from it at compile time.
 */
#include "ops/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace ops {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 76;
constexpr int kNotInAlphabet = -1;

// With 256 entries the table has a slot for every unsigned char, so the decoder needs no range
// check before its lookup.
constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr std::array<int, 256> kDecodeTable = MakeDecodeTable();

bool IsIgnored(char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

}  // namespace

std::string EncodeBase64Mime(std::string_view bytes) {
  std::string encoded;
  // Each started group of three bytes gives four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  const std::size_t characters = (bytes.size() + 2) / 3 * 4;
  encoded.reserve(characters + characters / kLineLength * 2);
  std::size_t line = 0;
  auto put = [&](char c) {
    // The break is written only when another character follows a full line, so 57 bytes (76
    // characters) get none and 58 bytes get one.
    if (line == kLineLength) {
      encoded += "\r\n";
      line = 0;
    }
    encoded.push_back(c);
    ++line;
  };
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group <<= 8;
      if (j < count) group |= static_cast<unsigned char>(bytes[i + j]);
    }
    // A group of count bytes fills count + 1 characters and the rest is padding. For "M" (0x4D)
    // the group is 0x4D0000, which gives the indexes 19 and 16 and so "TQ==".
    for (std::size_t j = 0; j < 4; ++j)
      put(j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=');
  }
  return encoded;
}

std::string DecodeBase64(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int pending = 0;  // six-bit values gathered since the last full byte triple
  bool padded = false;
  for (const char c : text) {
    if (IsIgnored(c)) continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) throw std::invalid_argument("Base64: invalid character");
    if (padded) throw std::invalid_argument("Base64: data after padding");
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++pending == 4) {
      decoded.push_back(static_cast<char>(group >> 16));
      decoded.push_back(static_cast<char>(group >> 8));
      decoded.push_back(static_cast<char>(group));
      group = 0;
      pending = 0;
    }
  }
  // A single six-bit value cannot fill a byte.
  if (pending == 1) throw std::invalid_argument("Base64: incomplete group");
  // Two values hold 12 bits, of which the low 4 are filler: "TQ" gives 19 * 64 + 16 = 1232, and
  // 1232 >> 4 is 77, "M". Three values hold 18 bits with 2 of filler.
  if (pending == 2) decoded.push_back(static_cast<char>(group >> 4));
  if (pending == 3) {
    decoded.push_back(static_cast<char>(group >> 10));
    decoded.push_back(static_cast<char>(group >> 2));
  }
  return decoded;
}

}  // namespace ops
