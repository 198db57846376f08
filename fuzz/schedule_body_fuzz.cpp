// Fuzzed JSON bodies of POST and PUT through the schedule service's public entries, as the controller calls them
// (service->Append(body) for a new schedule, GetById then service->Update(body) for an existing one), on an embedded
// Firebird database. The first byte picks the entry, the rest is the body.
//
// Rules: a body is accepted, answered with validation problems, or refused with an error the pipeline answers as a
// client error or a database error; it never crashes, trips a sanitizer, or makes the JSON library throw (which the
// client would see as an internal error).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "api/agendamentos/service_agendamento.h"
#include "data/connection_factory.h"
#include "framework/service_base_context.h"
#include "fuzz/fuzz_check.h"
#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "platform/db/query.h"
#include "platform/status/status.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Service {
  fs::path setup_file;
  db::ConnectionManager manager;
  std::unique_ptr<data::ConnectionFactory> factory;
  framework::RequestData request;  // a caller with claims, as the token check leaves it
};

Service* service = nullptr;

void Exec(const std::string& sql) {
  const auto connection = service->factory->Agendamento().NewConnection();
  db::Query query(connection.get());
  query.Sql().Add(sql);
  query.ExecSQL();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("QUORVANE_FUZZ_DB_DIR");
  if (folder == nullptr) fuzz::Die("QUORVANE_FUZZ_DB_DIR names no folder with agendamento.fdb and fluxo.fdb");
  service = new Service;
  service->setup_file = fs::path(folder) / "files" / "setup.json";
  fs::create_directories(service->setup_file.parent_path());
  std::ofstream(service->setup_file) << Json{{"servidorAgendamento", ""},
                                             {"portaAgendamento", ""},
                                             {"bancoAgendamento", (fs::path(folder) / "agendamento.fdb").string()},
                                             {"servidorFluxo", ""},
                                             {"portaFluxo", ""},
                                             {"bancoFluxo", (fs::path(folder) / "fluxo.fdb").string()}}
                                            .dump();
  service->factory = std::make_unique<data::ConnectionFactory>([] { return service->setup_file; }, service->manager,
                                                               data::DatabaseCredentials{});
  Exec(
      "insert into agendamento (id_age, descricao_age, status_age, callback_age, verbo_http_age) "
      "values (1, 'Existente', 1, 'http://127.0.0.1:1/cb', 1)");
  Exec("insert into agendamento_hora (id_age_ora, hora_ora) values (1, '08:15:00')");
  service->request.claims = Json{{"user", "fuzz"}, {"type", 1}};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool update = (data[0] & 1) != 0;
  const Json body = Json::parse(data + 1, data + size, nullptr, false);
  if (!body.is_object()) return 0;  // the controller refuses it before the service sees it
  try {
    auto agendamentos = framework::ServiceBase::Create<api::ServiceAgendamento>(
        *service->factory, framework::ServiceBaseContext::New(service->request));
    if (update) {
      agendamentos->GetById("1", true);
      static_cast<void>(agendamentos->Update(body));
    } else {
      static_cast<void>(agendamentos->Append(body));
    }
  } catch (const Json::exception& error) {
    fuzz::Die(std::string("the JSON library threw on a body: ") + error.what());
  } catch (const status::Error&) {
  } catch (const db::DatabaseError&) {
  }
  return 0;
}
