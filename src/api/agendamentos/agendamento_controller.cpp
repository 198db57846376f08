#include "api/agendamentos/agendamento_controller.h"

#include <memory>
#include <utility>

#include "api/agendamentos/service_agendamento.h"
#include "api/answers.h"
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

void AgendamentoController::Registry(web::App& app, const data::ConnectionFactory& connections) {
  const auto factory = std::make_shared<const data::ConnectionFactory>(connections);

  app.Get("/agendamentos", [factory](web::Request& request, web::Response& response) {
    std::shared_ptr<ServiceAgendamento> service = NewService(factory, request);
    db::Query& list = service->ListAll(request.Query(), false);
    AnswerList(response, std::move(service), list);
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
}

}  // namespace api
