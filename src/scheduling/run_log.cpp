/*
 * Builds run-log text out of lines that all go through Line, which adds the label and the CR LF.
 * Line puts values in as they are, so an answer body with line breaks spans several lines.
 */
#include "scheduling/run_log.h"

#include "platform/http/url.h"
#include "platform/text/text.h"
#include "scheduling/verbo_http.h"

namespace scheduling {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

std::string Line(std::string_view label, std::string_view value) {
  std::string line;
  line.reserve(label.size() + value.size() + kLineBreak.size());
  return line.append(label).append(value).append(kLineBreak);
}

}  // namespace

std::string BuildCallBackText(const data::CallBack& callback) {
  const auto verbo = VerboFromCode(callback.verbo);
  return Line("ID: ", std::to_string(callback.id)) + Line("URL CallBack: ", http::RedactedUrl(callback.url)) +
         Line("Verbo: ", verbo ? std::string(VerboName(*verbo)) : std::to_string(callback.verbo));
}

std::string RunLogErrorLines(std::string_view error) {
  return Line("Erro: ", error);
}

std::string RunLogAnswerLines(const http::Response& response, std::string_view request_url) {
  std::string text;
  if (response.Truncated()) {
    // The cap may split a multi-byte character, and the count below is of what is left: a body cut
    // at 10 bytes with half a two-byte character at its end is logged as 9 bytes kept.
    const std::string_view kept = text::WithoutPartialCharacter(response.body);
    text = Line("Content: ", kept) +
           Line("Conteúdo cortado: guardados ",
                std::to_string(kept.size()) + " de " + std::to_string(response.body_bytes) + " bytes recebidos");
  } else {
    text = Line("Content: ", response.body);
  }
  return text + Line("Status Code: ", std::to_string(response.status_code)) +
         Line("URL Request: ", http::RedactedUrl(request_url));
}

}  // namespace scheduling
