// The SQL of one list request built and bound, on a fresh query of the embedded engine as a registration service
// makes it per request. The values take their column's types, so the base statement is prepared for its fields; the
// attachment keeps prepared statements, as it does for the service. Two requests: five filters (contains, greater
// than, interval, date, list) and two sort terms on a small table; and the largest request the query language
// accepts in items, 100 filters and 20 sort terms, on the columns of the schedule list.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "params/params_handler.h"
#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "platform/web/request.h"
#include "support/db_fixture.h"

namespace {

constexpr const char* kQueryString =
    "/itens?fields=t.nome,c,Ana;t.qtd,gt,1;t.valor,gap,1,2.5;t.dta,ge,01/01/2024;t.id,seq,1,2,3"
    "&sort=t.nome,desc;t.id&limit=20&offset=40";

constexpr const char* kScheduleList =
    "select age.id_age, age.descricao_age, age.status_age, age.callback_age, age.url_valida_age, age.verbo_http_age, "
    "age.segunda_age, age.terca_age, age.quarta_age, age.quinta_age, age.sexta_age, age.sabado_age, age.domingo_age, "
    "age.login_inc_age, age.dta_inc_age, age.login_alt_age, age.dta_alt_age from agendamento age !filters !sort";

class Database {
 public:
  Database() {
    manager_.AddConnectionDef("Bench", db_.Definition(support::TestDatabase::kEmpty));
    manager_.AddConnectionDef("Schedules", db_.Definition(support::TestDatabase::kAgendamento));
    db::Connection connection("Bench", manager_);
    db::Query query(&connection);
    query.Sql().SetText(
        "create table item (id integer not null primary key, nome varchar(40) character set utf8, "
        "valor double precision, qtd smallint, dta date)");
    query.ExecSQL();
  }

  db::ConnectionManager& Manager() { return manager_; }

 private:
  support::DbFixture db_{support::TestDatabase::kEmpty, support::TestDatabase::kAgendamento};
  db::ConnectionManager manager_;  // after the fixture: it closes its attachments before the folder goes
};

Database& Shared() {
  static Database database;
  return database;
}

// 100 filter items that cycle through the schedule's columns with the conditions their types take, and 20 sort
// terms, each column once with alternating directions.
std::string LargestRequest() {
  constexpr std::array<std::string_view, 20> kFilters = {"age.id_age,gt,1",
                                                         "age.descricao_age,c,Ana",
                                                         "age.status_age,seq,0,1,2",
                                                         "age.callback_age,begin,h",
                                                         "age.verbo_http_age,le,4",
                                                         "age.login_inc_age,nc,x",
                                                         "age.dta_inc_age,ge,01/01/2024",
                                                         "age.login_alt_age,eeq,a",
                                                         "age.dta_alt_age,le,31/12/2030",
                                                         "age.id_age,gap,1,1000",
                                                         "age.status_age,ne,9",
                                                         "age.descricao_age,nbegin,z",
                                                         "age.verbo_http_age,nseq,7,8",
                                                         "age.id_age,lt,100000",
                                                         "age.callback_age,nnull",
                                                         "age.login_inc_age,ngap,a,b",
                                                         "age.dta_inc_age,yeq,2024",
                                                         "age.dta_alt_age,meq,6",
                                                         "age.descricao_age,neeq,q",
                                                         "age.status_age,ge,0"};
  constexpr std::array<std::string_view, 17> kColumns = {
      "id_age",      "descricao_age", "status_age",  "callback_age",  "url_valida_age", "verbo_http_age",
      "segunda_age", "terca_age",     "quarta_age",  "quinta_age",    "sexta_age",      "sabado_age",
      "domingo_age", "login_inc_age", "dta_inc_age", "login_alt_age", "dta_alt_age"};
  std::string target = "/agendamentos?fields=";
  for (size_t i = 0; i < 100; ++i) {
    if (i > 0) target += ';';
    target += kFilters[i % kFilters.size()];
  }
  target += "&sort=";
  for (size_t i = 0; i < 20; ++i) {
    if (i > 0) target += ';';
    target += "age." + std::string(kColumns[i % kColumns.size()]) + (i % 2 == 0 ? ",asc" : ",desc");
  }
  return target + "&limit=20&offset=40";
}

void Run(benchmark::State& state, const char* connection_name, const std::string& target, const char* sql) {
  db::Connection connection(connection_name, Shared().Manager());
  const params::QueryParamMap request = web::Request({"GET", target, "HTTP/1.1", {}, "", "::1"}).Query();
  size_t length = 0;
  for (auto _ : state) {
    params::QueryParamMap query_params = request;
    db::Query query(&connection);
    query.Sql().Add(sql);
    params::ParamsHandler handler;
    handler.Query(query).QueryParams(query_params).SetPagination(1000).HandlerParams();
    length += query.ProcessedSql().size() + query.ParamCount();
  }
  benchmark::DoNotOptimize(length);
  state.SetItemsProcessed(state.iterations());
}

void BM_ListRequestSql(benchmark::State& state) {
  Run(state, "Bench", kQueryString, "select t.id, t.nome, t.valor, t.qtd, t.dta from item t !filters !sort");
}

void BM_LargestListRequestSql(benchmark::State& state) {
  Run(state, "Schedules", LargestRequest(), kScheduleList);
}

BENCHMARK(BM_ListRequestSql)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_LargestListRequestSql)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
