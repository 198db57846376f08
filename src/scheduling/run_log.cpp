#include "scheduling/run_log.h"

#include "scheduling/verbo_http.h"

namespace scheduling {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string Line(std::string_view label, std::string_view value) {
  std::string line;
  line.reserve(label.size() + value.size() + kLineBreak.size());
  return line.append(label).append(value).append(kLineBreak);
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is none.
std::size_t SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the bounds of the second byte rule out overlong forms, surrogates and > U+10FFFF
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

// A body cut at the cap may end inside a character: that partial character is left out rather than replaced.
std::string_view WithoutPartialCharacter(std::string_view body) {
  for (std::size_t back = 1; back <= 3 && back <= body.size(); ++back) {
    const auto byte = static_cast<unsigned char>(body[body.size() - back]);
    if (IsContinuation(byte)) continue;
    if (byte >= 0xC0 && SequenceLength(body.substr(body.size() - back)) == 0) body.remove_suffix(back);
    break;
  }
  return body;
}

}  // namespace

std::string RunLogCallBackLines(std::int64_t id, std::string_view url, int verbo_code) {
  const auto verbo = VerboFromCode(verbo_code);
  return Line("ID: ", std::to_string(id)) + Line("URL CallBack: ", url) +
         Line("Verbo: ", verbo ? std::string(VerboName(*verbo)) : std::to_string(verbo_code));
}

std::string RunLogErrorLines(std::string_view error) {
  return Line("Erro: ", error);
}

std::string RunLogAnswerLines(const http::Response& response, std::string_view request_url) {
  std::string text;
  if (response.Truncated()) {
    const std::string_view kept = WithoutPartialCharacter(response.body);
    text = Line("Content: ", kept) +
           Line("Conteúdo cortado: guardados ",
                std::to_string(kept.size()) + " de " + std::to_string(response.body_bytes) + " bytes recebidos");
  } else {
    text = Line("Content: ", response.body);
  }
  return text + Line("Status Code: ", std::to_string(response.status_code)) + Line("URL Request: ", request_url);
}

std::string RepairUtf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) {
      repaired.append(kReplacement);
      text.remove_prefix(1);
    } else {
      repaired.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return repaired;
}

}  // namespace scheduling
