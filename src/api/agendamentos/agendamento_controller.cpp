#include "api/agendamentos/agendamento_controller.h"

#include <charconv>
#include <cstddef>
#include <memory>
#include <utility>

#include "api/agendamentos/service_agendamento.h"
#include "api/answers.h"
#include "platform/clock/format.h"
#include "platform/clock/weekly_runs.h"
#include "platform/json/data_set_json.h"
#include "platform/status/status.h"

namespace api {
namespace {

using Json = nlohmann::ordered_json;
using Factory = std::shared_ptr<const data::ConnectionFactory>;

std::unique_ptr<ServiceAgendamento> NewService(const Factory& factory, const web::Request& request) {
  return framework::ServiceBase::Create<ServiceAgendamento>(*factory, ContextOf(request));
}

// A write is signed with its user's name: a token that names nobody is refused before any database work.
std::unique_ptr<ServiceAgendamento> NewWriter(const Factory& factory, const web::Request& request) {
  auto context = ContextOf(request);
  context->LoggedUser();
  return framework::ServiceBase::Create<ServiceAgendamento>(*factory, std::move(context));
}

// The body of a write: a JSON object, or the client is told so.
Json BodyObject(const web::Request& request) {
  Json body = request.JsonBody() != nullptr ? *request.JsonBody() : Json::parse(request.RawBody(), nullptr, false);
  if (!body.is_object()) throw status::Invalid("O corpo da requisição deve ser um objeto JSON");
  return body;
}

std::string Id(const web::Request& request) {
  return request.Param("id").value_or(std::string());
}

// Positions the service on the schedule the path names, for a change; 404 when there is none.
void Existing(ServiceAgendamento& service, const std::string& id) {
  if (!IsKey(id) || service.GetById(id, true).IsEmpty()) throw status::NotFound("Registro não encontrado");
}

// How many next runs a preview asks for: "n", from 1 to 100, 10 when not given.
std::size_t NextRunCount(const web::Request& request) {
  constexpr std::size_t kDefault = 10;
  constexpr std::size_t kMax = 100;
  const std::optional<std::string> text = request.QueryParam("n");
  if (!text) return kDefault;
  std::size_t count = 0;
  const char* const end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, count);
  if (text->empty() || error != std::errc() || stop != end || count < 1 || count > kMax) {
    throw status::Invalid("O parâmetro n deve ser um número inteiro de 1 a " + std::to_string(kMax));
  }
  return count;
}

}  // namespace

void AgendamentoController::Registry(web::App& app, const data::ConnectionFactory& connections, RunNow run_now,
                                     const clocks::Clock& clock) {
  const auto factory = std::make_shared<const data::ConnectionFactory>(connections);

  app.Get("/agendamentos", [factory](web::Request& request, web::Response& response) {
    AnswerList(response, ServiceAgendamento::List(NewService(factory, request), request.Query()));
  });

  app.Post("/agendamentos", [factory](web::Request& request, web::Response& response) {
    const auto service = NewWriter(factory, request);
    if (AnswerFailure(response, service->Append(BodyObject(request)))) return;
    response.SetContent(json::ToJsonObject(service->QryCadastro()));
    response.SetStatus(201);
  });

  app.Get("/agendamentos/:id", [factory](web::Request& request, web::Response& response) {
    auto service = NewService(factory, request);
    const std::string id = Id(request);
    if (IsKey(id)) {
      AnswerRecord(response, ServiceAgendamento::Read(std::move(service), id));
    } else {
      response.SetStatus(200);
      response.SetContent(Json::object());
    }
  });

  // The next runs by the rules the scheduler follows; none for a schedule it does not run.
  app.Get("/agendamentos/:id/proximos", [factory, &clock](web::Request& request, web::Response& response) {
    const std::size_t count = NextRunCount(request);
    const auto service = NewService(factory, request);
    Existing(*service, Id(request));
    Json runs = Json::array();
    if (const auto week = service->ActiveWeek()) {
      for (const clocks::ClockMinute run : clocks::NextRuns(*week, clock.Now(), count))
        runs.push_back({{"local", clocks::LocalIsoDateTime(run)}, {"utc", clocks::UtcIsoDateTime(run)}});
    }
    response.SetStatus(200);
    response.SetContent(Json{{"data", std::move(runs)}});
  });

  app.Put("/agendamentos/:id", [factory](web::Request& request, web::Response& response) {
    const auto service = NewWriter(factory, request);
    Existing(*service, Id(request));
    if (!AnswerFailure(response, service->Update(BodyObject(request)))) response.SetStatus(204);
  });

  app.Delete("/agendamentos/:id", [factory](web::Request& request, web::Response& response) {
    const auto service = NewWriter(factory, request);
    Existing(*service, Id(request));
    if (!AnswerFailure(response, service->Delete())) response.SetStatus(204);
  });

  // A test tool: the schedule is called at once, whether active or not, as a run of the current minute of its own.
  // The run is the token's user's, whatever a service token says it acts for: the runs per user and minute are
  // counted by it.
  app.Post("/agendamentos/:id/executar", [run_now = std::move(run_now), executions = app.Prefix() + "/execucoes/"](
                                             web::Request& request, web::Response& response) {
    const std::string usuario = ContextOf(request)->TokenUser();
    if (!run_now) {
      throw status::Error(status::Kind::kUnavailable,
                          "O agendador não está ativo neste servidor: a execução imediata não está disponível");
    }
    const std::string id = Id(request);
    if (!IsKey(id)) throw status::NotFound("Registro não encontrado");
    const RunNowResult run = run_now(std::stoll(id), usuario);
    switch (run.outcome) {
      case RunNowResult::Outcome::kNotFound:
        throw status::NotFound("Registro não encontrado");
      case RunNowResult::Outcome::kInFlight:
        throw status::Error(status::Kind::kConflict, "Uma chamada deste agendamento ainda não terminou");
      case RunNowResult::Outcome::kOverRate:
        response.SetHeader("Retry-After", std::to_string(run.retry_after.count()));
        response.SetContent(Json{{"error", "Limite de execuções manuais por minuto atingido"}});
        response.SetStatus(429);
        return;
      case RunNowResult::Outcome::kStarted:
        break;
    }
    response.SetHeader("Location", executions + std::to_string(run.execution));
    response.SetContent(Json{{"id_exe", run.execution}});
    response.SetStatus(202);
  });
}

}  // namespace api
