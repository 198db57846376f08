// The SQL of one list request built and bound: five filters (contains, greater than, interval, date, list) and two
// sort terms from the query string, on a fresh query of the embedded engine as a registration service makes it
// per request. The values take their column's types, so the base statement is prepared for its fields; the
// attachment keeps prepared statements, as it does for the service.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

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

class Database {
 public:
  Database() {
    manager_.AddConnectionDef("Bench", db_.Definition(support::TestDatabase::kEmpty));
    db::Connection connection("Bench", manager_);
    db::Query query(&connection);
    query.Sql().SetText(
        "create table item (id integer not null primary key, nome varchar(40) character set utf8, "
        "valor double precision, qtd smallint, dta date)");
    query.ExecSQL();
  }

  db::ConnectionManager& Manager() { return manager_; }

 private:
  support::DbFixture db_{support::TestDatabase::kEmpty};
  db::ConnectionManager manager_;  // after the fixture: it closes its attachments before the folder goes
};

void BM_ListRequestSql(benchmark::State& state) {
  static Database database;
  db::Connection connection("Bench", database.Manager());
  const params::QueryParamMap request = web::Request({"GET", kQueryString, "HTTP/1.1", {}, "", "::1"}).Query();
  size_t length = 0;
  for (auto _ : state) {
    params::QueryParamMap query_params = request;
    db::Query query(&connection);
    query.Sql().Add("select t.id, t.nome, t.valor, t.qtd, t.dta from item t !filters !sort");
    params::ParamsHandler handler;
    handler.Query(query).QueryParams(query_params).SetPagination().HandlerParams();
    length += query.ProcessedSql().size() + query.ParamCount();
  }
  benchmark::DoNotOptimize(length);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ListRequestSql)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
