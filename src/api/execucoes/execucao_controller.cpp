/*
 * Serves the history of executions over three GET routes. Each handler tests the id in its path,
 * if it has one, builds a service for that request alone and hands it to ServiceExecucao, whose
 * rows carry it on to the answer. An id that is no key gives 404 for an execution but an empty
 * list for a schedule.
 */
#include "api/execucoes/execucao_controller.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "api/answers.h"
#include "api/execucoes/service_execucao.h"
#include "platform/status/status.h"

namespace api {
namespace {

using Factory = std::shared_ptr<const data::ConnectionFactory>;

std::unique_ptr<ServiceExecucao> NewService(const Factory& factory, const web::Request& request) {
  return framework::ServiceBase::Create<ServiceExecucao>(*factory, ContextOf(request));
}

std::string Id(const web::Request& request) {
  // A missing parameter becomes empty text, which IsKey refuses like any other malformed key.
  return request.Param("id").value_or(std::string());
}

}  // namespace

void ExecucaoController::Registry(web::App& app, const data::ConnectionFactory& connections) {
  // The handlers run after Registry has returned, so they share a copy of the factory instead of
  // keeping the caller's reference.
  const auto factory = std::make_shared<const data::ConnectionFactory>(connections);

  app.Get("/execucoes", [factory](web::Request& request, web::Response& response) {
    AnswerList(response, ServiceExecucao::List(NewService(factory, request), request.Query()));
  });

  app.Get("/execucoes/:id", [factory](web::Request& request, web::Response& response) {
    const std::string id = Id(request);
    if (!IsKey(id)) throw status::NotFound("Registro não encontrado");
    framework::Rows execucao = ServiceExecucao::Read(NewService(factory, request), id);
    // Must come before AnswerRecord, which would answer 200 with an empty object.
    if (execucao.IsEmpty()) throw status::NotFound("Registro não encontrado");
    AnswerRecord(response, std::move(execucao));
  });

  // A schedule that does not exist has no executions: its list is empty, as a schedule's read answers an empty
  // object rather than 404.
  app.Get("/agendamentos/:id/execucoes", [factory](web::Request& request, web::Response& response) {
    const std::string id = Id(request);
    if (!IsKey(id)) {
      response.SetStatus(200);
      // The same shape as AnswerList writes, so a client reads both alike.
      response.SetContent(nlohmann::ordered_json{{"data", nlohmann::ordered_json::array()}, {"records", 0}});
      return;
    }
    // stoll cannot throw here: IsKey has already established that the text is all digits and fits
    // 64 bits.
    AnswerList(response,
               ServiceExecucao::ListOfSchedule(NewService(factory, request), std::stoll(id), request.Query()));
  });
}

}  // namespace api
