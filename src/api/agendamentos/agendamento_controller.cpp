#include "api/agendamentos/agendamento_controller.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <utility>

#include "api/agendamentos/service_agendamento.h"
#include "framework/service_base_context.h"
#include "platform/json/data_set_json.h"
#include "platform/web/http_exception.h"
#include "response/response_handler.h"

namespace api {
namespace {

using Json = nlohmann::ordered_json;
using Factory = std::shared_ptr<const data::ConnectionFactory>;

std::unique_ptr<ServiceAgendamento> NewService(const Factory& factory, const web::Request& request) {
  return framework::ServiceBase::Create<ServiceAgendamento>(*factory, framework::ServiceBaseContext::New(request));
}

// A write is signed with its user's name: a token that names nobody is refused before any database work.
std::unique_ptr<ServiceAgendamento> NewWriter(const Factory& factory, const web::Request& request) {
  auto context = framework::ServiceBaseContext::New(request);
  context->LoggedUser();
  return framework::ServiceBase::Create<ServiceAgendamento>(*factory, std::move(context));
}

// The body of a write: a JSON object, or the client is told so.
Json BodyObject(const web::Request& request) {
  Json body = request.JsonBody() != nullptr ? *request.JsonBody() : Json::parse(request.RawBody(), nullptr, false);
  if (!body.is_object()) throw web::HttpException(400, "O corpo da requisição deve ser um objeto JSON");
  return body;
}

// Keys are whole numbers of the 64-bit range: any other text names no schedule, so it is answered as one that does
// not exist instead of reaching the database as a failed conversion.
bool IsKey(const std::string& text) {
  std::int64_t key = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, key);
  return !text.empty() && text.front() != '-' && error == std::errc() && stop == end;
}

std::string Id(const web::Request& request) {
  return request.Param("id").value_or(std::string());
}

// The schedule the path names, positioned for a change; 404 when there is none.
db::Query& Existing(ServiceAgendamento& service, const std::string& id) {
  if (!IsKey(id)) throw web::HttpException(404, "Registro não encontrado");
  db::Query& query = service.GetById(id, true);
  if (query.IsEmpty()) throw web::HttpException(404, "Registro não encontrado");
  return query;
}

}  // namespace

void AgendamentoController::Registry(web::App& app, const data::ConnectionFactory& connections, RunNow run_now) {
  const auto factory = std::make_shared<const data::ConnectionFactory>(connections);

  // The list is written while its rows are read, one batch at a time, so that a whole table costs no more memory
  // than a page. The answer holds the service, and with it the connection and its transaction, until it is written.
  app.Get("/agendamentos", [factory](web::Request& request, web::Response& response) {
    std::shared_ptr<ServiceAgendamento> service = NewService(factory, request);
    db::Query& list = service->ListAll(request.Query(), false);
    list.Fetch().mode = db::FetchMode::kOnDemand;
    list.Fetch().unidirectional = true;
    list.Open();
    const std::int64_t records = service->GetRecordCount();
    response.SetJsonProducer([service, &list, records](web::BodyWriter& out) {
      bool first = true;
      return out.Text(R"({"data":[)") &&
             json::ForEachJsonObject(list,
                                     [&out, &first](const Json& row) {
                                       return (std::exchange(first, false) || out.Text(",")) && out.Value(row);
                                     }) &&
             out.Text(R"(],"records":)") && out.Value(records) && out.Text("}");
    });
  });

  app.Post("/agendamentos", [factory](web::Request& request, web::Response& response) {
    const auto service = NewWriter(factory, request);
    response::ResponseHandler handler(response);
    if (!handler.Success(service->Append(BodyObject(request)))) return;
    response.SetContent(json::ToJsonObject(service->QryCadastro()));
    response.SetStatus(201);
  });

  app.Get("/agendamentos/:id", [factory](web::Request& request, web::Response& response) {
    const auto service = NewService(factory, request);
    response.SetStatus(200);
    const std::string id = Id(request);
    response.SetContent(IsKey(id) ? json::ToJsonObject(service->GetById(id, true)) : Json::object());
  });

  app.Put("/agendamentos/:id", [factory](web::Request& request, web::Response& response) {
    const auto service = NewWriter(factory, request);
    Existing(*service, Id(request));
    response::ResponseHandler handler(response);
    if (handler.Success(service->Update(BodyObject(request)))) response.SetStatus(204);
  });

  app.Delete("/agendamentos/:id", [factory](web::Request& request, web::Response& response) {
    const auto service = NewWriter(factory, request);
    Existing(*service, Id(request));
    response::ResponseHandler handler(response);
    if (handler.Success(service->Delete())) response.SetStatus(204);
  });

  // A test tool: the schedule is called at once, whether active or not, as a run of the current minute of its own.
  app.Post("/agendamentos/:id/executar", [run_now = std::move(run_now), executions = app.Prefix() + "/execucoes/"](
                                             web::Request& request, web::Response& response) {
    const std::string usuario = framework::ServiceBaseContext::New(request)->LoggedUser();
    if (!run_now) {
      throw web::HttpException(503,
                               "O agendador não está ativo neste servidor: a execução imediata não está disponível");
    }
    const std::string id = Id(request);
    if (!IsKey(id)) throw web::HttpException(404, "Registro não encontrado");
    const RunNowResult run = run_now(std::stoll(id), usuario);
    switch (run.outcome) {
      case RunNowResult::Outcome::kNotFound:
        throw web::HttpException(404, "Registro não encontrado");
      case RunNowResult::Outcome::kInFlight:
        throw web::HttpException(409, "Uma chamada deste agendamento ainda não terminou");
      case RunNowResult::Outcome::kStarted:
        break;
    }
    response.SetHeader("Location", executions + std::to_string(run.execution));
    response.SetContent(Json{{"id_exe", run.execution}});
    response.SetStatus(202);
  });
}

}  // namespace api
