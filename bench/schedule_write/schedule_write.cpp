// The in-process work of a schedule's create, without HTTP, on the embedded engine and the real schemas (made with
// scripts/create-db.sh):
//   BM_AppendSchedule/N: a service made on a request's claims, as the route does, the JSON body with N times of day
//                        loaded into the record and its times, checked, applied with the change log in one
//                        transaction, and the created record serialized as the answer.
// N up to the number of times a schedule may hold shows whether the cost grows with N alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "api/agendamentos/service_agendamento.h"
#include "data/connection_factory.h"
#include "framework/service_base_context.h"
#include "platform/db/connection_manager.h"
#include "platform/json/data_set_json.h"
#include "platform/json/name_case.h"
#include "support/db_fixture.h"
#include "support/deployment_credentials.h"

namespace {

using Json = nlohmann::ordered_json;

// One pair of databases for the whole run; every unit adds a schedule to it.
class Databases {
 public:
  Databases()
      : setup_file_(db_.WriteSetupFile()),
        factory_([this] { return setup_file_; }, manager_, support::DeploymentCredentials()) {}

  const data::ConnectionFactory& Factory() const { return factory_; }

 private:
  support::DbFixture db_;
  std::filesystem::path setup_file_;
  db::ConnectionManager manager_;  // after the fixture: it closes its attachments before the folder goes
  data::ConnectionFactory factory_;
};

Databases& Shared() {
  static Databases databases;
  return databases;
}

// A schedule body with `times` times of day, one minute apart from midnight on.
Json Body(int times) {
  Json horarios = Json::array();
  for (int i = 0; i < times; ++i) {
    char hora[16];
    std::snprintf(hora, sizeof hora, "%02d:%02d:00", i / 60 % 24, i % 60);
    horarios.push_back({{"hora_ora", hora}});
  }
  return {{"descricao_age", "Relatório de carga"},
          {"callback_age", "http://127.0.0.1:8316/quorvane/api/carga"},
          {"status_age", 1},
          {"verbo_http_age", 1},
          {"segunda_age", true},
          {"horarios", std::move(horarios)}};
}

void BM_AppendSchedule(benchmark::State& state) {
  json::SetNameCase(json::NameCase::kLower);
  Databases& databases = Shared();
  const Json body = Body(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto service = framework::ServiceBase::Create<api::ServiceAgendamento>(
        databases.Factory(), framework::ServiceBaseContext::New({.claims = Json{{"user", "bench"}}}));
    const response::Response result = service->Append(body);
    if (!result.IsValid()) throw std::runtime_error("the schedule was not stored: " + result.ToString());
    bytes += json::ToJsonObject(service->QryCadastro()).dump().size();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_AppendSchedule)->Arg(10)->Arg(360)->Arg(1440)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
