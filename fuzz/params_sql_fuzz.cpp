// Random query strings through the request-parameter handler and the SQL builder on a real list statement of an
// embedded Firebird database: the first byte picks the statement form (macros or appended lines) and the inline
// mode, the rest is the query string. A request may be refused (400) or fail in the database, but it must never
// crash, trip a sanitizer or leave SQL of a shape the handler cannot produce.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/sql_shape.h"
#include "params/params_handler.h"
#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "platform/db/query.h"
#include "platform/web/http_exception.h"
#include "platform/web/request.h"

namespace {

constexpr const char* kSelect = "select t.id, t.nome, t.valor, t.qtd, t.dta from fuzz_item t";
const std::vector<std::string> kFragments = {"t.qtd ?", "t.nome is not null"};

struct Databases {
  db::ConnectionManager manager;
  std::unique_ptr<db::Connection> items;
};

Databases* databases = nullptr;

void Exec(db::Connection& connection, const std::string& sql) {
  db::Query query(&connection);
  query.Sql().Add(sql);
  query.ExecSQL();
}

db::ConnectionDefinition Definition(const std::filesystem::path& file) {
  db::ConnectionDefinition definition;
  definition.database = file.string();
  definition.user_name = "SYSDBA";
  definition.pooled = true;
  return definition;
}

// A checker that lets everything through would make the run worthless.
void SelfCheck() {
  const fuzz::ShapeRules rules{kSelect, false, kFragments};
  const std::string base = kSelect;
  for (const std::string& bad :
       {base + "\nwhere t.nome = 'x'", base + "\nwhere t.nome = ? or 1 = 1", base + "\nwhere current_user = ?",
        base + "; drop table fuzz_item", base + "\nwhere t.nome = ? -- x", base + "\norder by upper(t.nome)"}) {
    if (fuzz::ShapeError(bad, rules).empty()) fuzz::Die("the shape checker accepts: " + bad);
  }
  for (const std::string& good :
       {base + "\nwhere  t.nome  like '%' || ? || '%'\n and t.qtd  not  in (?, ?) \norder by t.nome\n desc",
        base + " where extract(month from t.qtd ?) = ? order by t.id\nfetch first 50 rows only"}) {
    if (const auto error = fuzz::ShapeError(good, rules); !error.empty())
      fuzz::Die("the shape checker refuses: " + error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("QUORVANE_FUZZ_DB_DIR");
  if (folder == nullptr) fuzz::Die("QUORVANE_FUZZ_DB_DIR names no folder with agendamento.fdb and fluxo.fdb");
  SelfCheck();
  databases = new Databases;
  databases->manager.AddConnectionDef("agendamento", Definition(std::filesystem::path(folder) / "agendamento.fdb"));
  databases->manager.AddConnectionDef("fluxo", Definition(std::filesystem::path(folder) / "fluxo.fdb"));
  databases->items = std::make_unique<db::Connection>("agendamento", databases->manager);
  db::Connection& items = *databases->items;
  Exec(items,
       "create table fuzz_item (id integer not null primary key, nome varchar(40) character set utf8, "
       "valor double precision, qtd smallint, dta date)");
  Exec(items, "insert into fuzz_item values (1, 'Ana', 1.5, 3, '2024-02-01')");
  Exec(items, "insert into fuzz_item values (2, 'O''Brien', null, null, null)");
  db::Connection fluxo("fluxo", databases->manager);
  Exec(fluxo, "insert into doc_dicionario_tabela (id_tbl, nome_tbl, descricao_tbl) values (1000, 'fuzz_item', 'Item')");
  Exec(fluxo,
       "insert into doc_dicionario_atributo (id_atr, id_tbl_atr, nome_atr, descricao_atr) "
       "values (1001, 1000, 'QTD', 'Quantidade')");
  for (size_t i = 0; i < kFragments.size(); ++i) {
    Exec(fluxo, "insert into doc_filtro_atributo (id_fat, id_atr_fat, sql_fat, descricao_fat) values (" +
                    std::to_string(i + 1) + ", 1001, '" + kFragments[i] + "', 'Comando')");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool macros = (data[0] & 1) != 0;
  const bool inline_values = (data[0] & 2) != 0;
  const std::string query_string(reinterpret_cast<const char*>(data + 1), size - 1);
  params::QueryParamMap params;
  try {
    params = web::Request({"GET", "/itens?" + query_string, "HTTP/1.1", {}, "", "::1"}).Query();
  } catch (const web::HttpException&) {
    return 0;
  }

  db::Query query(databases->items.get());
  query.Sql().Add(macros ? std::string(kSelect) + " !filters !sort" : std::string(kSelect));
  params::ParamsHandler handler([] {
    return std::make_unique<params::DataDictionary>(std::make_unique<db::Connection>("fluxo", databases->manager));
  });
  bool built = false;
  try {
    handler.Query(query, "qryItens").QueryParams(params).InjectSQL(inline_values).SetPagination(1000);
    handler.HandlerParamsFields().HandlerParamsCommands().HandlerParamsSortByQueryName().HandlerParamsSort();
    built = true;
  } catch (const web::HttpException& refused) {
    if (refused.Status() != 400) fuzz::Die("a refusal answered " + std::to_string(refused.Status()));
  } catch (const db::DatabaseError&) {
    // An unknown column meets the engine while the base statement is prepared for the value types.
  }
  const fuzz::ShapeRules rules{kSelect, inline_values, kFragments};
  if (const auto error = fuzz::ShapeError(query.ProcessedSql(), rules); !error.empty()) {
    fuzz::Die("SQL outside the allowed shapes: " + error + "\n" + query.ProcessedSql());
  }
  if (!built) return 0;
  try {
    query.Open();
    query.Last();
  } catch (const db::DatabaseError&) {
    // Unknown columns, values the engine cannot compare: refused by the database, never run as text.
  }
  return 0;
}
