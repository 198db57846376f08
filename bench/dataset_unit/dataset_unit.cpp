// The in-process work of the schedule resource's reads, without HTTP, on the embedded engine and the real schema
// (made with scripts/create-db.sh):
//   BM_GetById: a connection checked out of the pool, the record query and its times opened together by key
//               through the master-detail link, the record serialized to JSON text, connection back.
//   BM_List50:  the same for the 50-row list query serialized as an array.
// Like the requests, the reads take no transaction of their own.
// The queries take the service's statements; each unit makes them afresh, as a request does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/agendamentos/agendamento_statements.h"
#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "platform/json/data_set_json.h"
#include "platform/json/name_case.h"
#include "support/db_fixture.h"

namespace {

constexpr int kSchedules = 50;
constexpr const char* kDefinition = "Bench";

// One database for the whole run: 50 schedules with two times each.
class Database {
 public:
  Database() {
    manager_.AddConnectionDef(kDefinition, db_.Definition(support::TestDatabase::kAgendamento));
    db::Connection connection(kDefinition, manager_);
    db::Query insert(&connection);
    insert.Sql().SetText(
        "insert into agendamento (descricao_age, status_age, callback_age, verbo_http_age, segunda_age, "
        "sexta_age, login_inc_age, dta_inc_age) values (:d, 1, :c, 1, true, true, 'bench', current_timestamp) "
        "returning id_age");
    db::Query time(&connection);
    time.Sql().SetText("insert into agendamento_hora (id_age_ora, hora_ora) values (:id, :hora)");
    connection.StartTransaction();
    for (int i = 0; i < kSchedules; ++i) {
      insert.ParamByName("d").SetValue(db::Value::String("Relatório número " + std::to_string(i)));
      insert.ParamByName("c").SetValue(db::Value::String("http://127.0.0.1:8316/quorvane/api/x/" + std::to_string(i)));
      insert.ExecSQL();
      ids_.push_back(insert.Fields(0).AsLargeInt());
      for (const char* hora : {"08:00:00", "17:30:00"}) {
        time.ParamByName("id").SetValue(db::Value::LargeInt(ids_.back()));
        time.ParamByName("hora").SetValue(db::Value::String(hora));
        time.ExecSQL();
      }
    }
    connection.Commit();
  }

  db::ConnectionManager& Manager() { return manager_; }
  const std::vector<std::int64_t>& Ids() const { return ids_; }

 private:
  support::DbFixture db_{support::TestDatabase::kAgendamento};
  db::ConnectionManager manager_;  // after the fixture: it closes its attachments before the folder goes
  std::vector<std::int64_t> ids_;
};

Database& Shared() {
  static Database database;
  return database;
}

void BM_GetById(benchmark::State& state) {
  json::SetNameCase(json::NameCase::kLower);
  Database& database = Shared();
  size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    db::Connection connection(kDefinition, database.Manager());
    db::Query cadastro(&connection);
    db::Query horarios(&connection);
    cadastro.SetName("qryCadastro");
    horarios.SetName("qryHorarios");
    cadastro.Sql().SetText(framework::StatementText(api::QryCadastro()) + "\n where id_age = :id_age");
    horarios.Sql().SetText(framework::StatementText(api::QryHorarios()) + "\n where id_age_ora = :id_age_ora");
    horarios.SetMaster(&cadastro, {"ID_AGE"}, {"ID_AGE_ORA"});
    const std::string key = std::to_string(database.Ids()[next++ % database.Ids().size()]);
    cadastro.ParamByName("id_age").SetValue(db::Value::String(key));
    horarios.ParamByName("id_age_ora").SetValue(db::Value::String(key));
    horarios.Prepare();
    horarios.FieldByName("ID_AGE_ORA").SetVisible(false);
    db::Query::OpenTogether({&cadastro, &horarios});
    bytes += json::ToJsonObject(cadastro).dump().size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_List50(benchmark::State& state) {
  json::SetNameCase(json::NameCase::kLower);
  Database& database = Shared();
  std::size_t bytes = 0;
  for (auto _ : state) {
    db::Connection connection(kDefinition, database.Manager());
    db::Query pesquisa(&connection);
    pesquisa.Sql().SetText(framework::StatementText(api::QryPesquisa()) + "\n order by age.id_age");
    pesquisa.Open();
    const nlohmann::ordered_json list = json::ToJsonArray(pesquisa);
    if (list.size() != kSchedules) throw std::runtime_error("the list lost rows");
    bytes += list.dump().size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_GetById)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_List50)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
