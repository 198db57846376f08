/*
 * Turns what services return into HTTP answers, and a request into the context its services start
 * from. A list is only set up here and is written later by a producer that pulls the rows, while
 * records and failures are set at once.
 */
#include "api/answers.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <utility>

#include "response/response_handler.h"

namespace api {

bool IsKey(const std::string& text) {
  std::int64_t key = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, key);
  // The whole text must be consumed: "12a" stops early, "+5" does not parse and
  // 9223372036854775808 is out of range. "-5" parses, so the sign is refused separately. The empty
  // test must precede front().
  return !text.empty() && text.front() != '-' && error == std::errc() && stop == end;
}

void AnswerList(web::Response& response, framework::Rows list) {
  // A producer is copied as a std::function is; the rows it writes are one.
  response.SetJsonProducer([list = std::make_shared<framework::Rows>(std::move(list))](web::BodyWriter& out) {
    bool first = true;
    return out.Text(R"({"data":[)") && list->ForEach([&out, &first](const nlohmann::ordered_json& row) {
      // exchange yields true for the first row only, so a comma precedes each later one. A failed
      // write returns false and ends the chain.
      return (std::exchange(first, false) || out.Text(",")) && out.Value(row);
    }) && out.Text(R"(],"records":)") &&
           out.Value(list->Records()) && out.Text("}");
  });
}

void AnswerRecord(web::Response& response, framework::Rows record) {
  response.SetStatus(200);
  response.SetContent(record.Record());
}

bool AnswerFailure(web::Response& response, const response::Response& envelope) {
  auto answer = response::ResponseHandler::Failure(envelope);
  // Nothing in the response has been touched yet, so the caller can go on to its normal answer.
  if (!answer) return false;
  response.SetHeader("Content-Type", "application/json");
  response.SetStatus(answer->status);
  response.SetContent(std::move(answer->content));
  return true;
}

std::shared_ptr<framework::ServiceBaseContext> ContextOf(const web::Request& request) {
  const nlohmann::ordered_json* claims = request.Session();
  // The claims are copied into the context; without a session they become an empty optional.
  return framework::ServiceBaseContext::New(
      {.query_params = request.Query(),
       .headers = request.Headers(),
       .token_cookie = web::UrlDecode(request.Cookie("_token"), true),
       .claims = claims != nullptr ? std::optional<nlohmann::ordered_json>(*claims) : std::nullopt});
}

}  // namespace api
