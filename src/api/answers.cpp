#include "api/answers.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/json/data_set_json.h"
#include "response/response_handler.h"

namespace api {

bool IsKey(const std::string& text) {
  std::int64_t key = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, key);
  return !text.empty() && text.front() != '-' && error == std::errc() && stop == end;
}

void AnswerList(web::Response& response, std::shared_ptr<framework::ServiceBaseCadastro> service, db::Query& list) {
  list.Fetch().mode = db::FetchMode::kOnDemand;
  list.Fetch().unidirectional = true;
  list.Open();
  const std::int64_t records = service->GetRecordCount();
  response.SetJsonProducer([service = std::move(service), &list, records](web::BodyWriter& out) {
    bool first = true;
    return out.Text(R"({"data":[)") &&
           json::ForEachJsonObject(list,
                                   [&out, &first](const nlohmann::ordered_json& row) {
                                     return (std::exchange(first, false) || out.Text(",")) && out.Value(row);
                                   }) &&
           out.Text(R"(],"records":)") && out.Value(records) && out.Text("}");
  });
}

bool AnswerFailure(web::Response& response, const response::Response& envelope) {
  auto answer = response::ResponseHandler::Failure(envelope);
  if (!answer) return false;
  response.SetHeader("Content-Type", "application/json");
  response.SetStatus(answer->status);
  response.SetContent(std::move(answer->content));
  return true;
}

std::shared_ptr<framework::ServiceBaseContext> ContextOf(const web::Request& request) {
  const nlohmann::ordered_json* claims = request.Session();
  return framework::ServiceBaseContext::New(
      {.query_params = request.Query(),
       .headers = request.Headers(),
       .token_cookie = web::UrlDecode(request.Cookie("_token"), true),
       .claims = claims != nullptr ? std::optional<nlohmann::ordered_json>(*claims) : std::nullopt});
}

}  // namespace api
