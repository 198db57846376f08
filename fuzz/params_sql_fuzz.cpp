// Random query strings through the request-parameter handler and the SQL builder on real list statements: a table of
// the target's own, which also has stored commands, and the list and count statements of the schedule and execution
// resources. The first byte picks the statement (bits 2 and 3: the own table, the schedules, the executions, the own
// table again), for the own table its form (bit 0: macros or appended lines) and for a resource its list or its
// count (bit 0, the count built as a list's count is, on the list's columns), the inline mode (bit 1) and the engine
// of a resource (bit 4: PostgreSQL's SQL, only built, on a connection that never attaches; else Firebird's, built and
// run on an embedded database). The rest is the query string. A request may be refused (400) or fail in the database,
// but it must never crash, trip a sanitizer or leave SQL of a shape the handler cannot produce.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/agendamentos/agendamento_statements.h"
#include "api/execucoes/execucao_statements.h"
#include "framework/data_set_definition.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/sql_shape.h"
#include "params/params_handler.h"
#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/query.h"
#include "platform/status/status.h"
#include "platform/text/text.h"
#include "platform/web/http_exception.h"
#include "platform/web/request.h"

namespace {

constexpr const char* kSelect = "select t.id, t.nome, t.valor, t.qtd, t.dta from fuzz_item t";
const std::vector<std::string> kFragments = {"t.qtd ?", "t.nome is not null"};

// A resource's list and count statements, and its list prepared on Firebird once: the columns a request may name.
struct Resource {
  const framework::DataSetDefinition* list;
  const framework::DataSetDefinition* count;
  std::unique_ptr<db::Query> columns;
  std::vector<std::string> column_names;
};

struct Databases {
  db::ConnectionManager manager;
  std::unique_ptr<db::Connection> items;
  // Gives PostgreSQL's dialect to the statements it builds; nothing here ever attaches it.
  std::unique_ptr<db::Connection> postgresql;
  Resource agendamentos;
  Resource execucoes;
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
  const std::string base = kSelect;
  const fuzz::ShapeRules rules{kSelect, false, false, {}, kFragments};
  for (const std::string& bad :
       {base + "\nwhere t.nome = 'x'", base + "\nwhere t.nome = ? or 1 = 1", base + "\nwhere current_user = ?",
        base + "; drop table fuzz_item", base + "\nwhere t.nome = ? -- x", base + "\norder by upper(t.nome)",
        base + "\norder by t.nome desc nulls first", base + "\norder by t.nome nulls last",
        base + "\nwhere cast(t.qtd as varchar(32)) = ?",
        base + "\nwhere cast(upper(t.nome) as varchar(32)) like ? || '%'", base + "\nfetch next 50 rows only",
        base + "\noffset 5 rows\nfetch first 50 rows only", base + "\nlimit 50",
        base + "\noffset 9223372036854775807 rows"}) {
    if (fuzz::ShapeError(bad, rules).empty()) fuzz::Die("the shape checker accepts: " + bad);
  }
  const fuzz::ShapeRules on_postgresql{kSelect, false, true, {}, kFragments};
  const fuzz::ShapeRules on_columns{kSelect, false, false, {"nome", "qtd"}, kFragments};
  for (const std::string& bad : {base + "\nfetch first 50 rows only", base + "\noffset 5\nlimit 50"}) {
    if (fuzz::ShapeError(bad, on_postgresql).empty()) fuzz::Die("the shape checker accepts: " + bad);
  }
  for (const std::string& bad : {base + "\nwhere session_user = ?", base + "\norder by lg.ctid"}) {
    if (fuzz::ShapeError(bad, on_columns).empty()) fuzz::Die("the shape checker accepts: " + bad);
  }
  const std::pair<std::string, const fuzz::ShapeRules*> good[] = {
      {base + "\nwhere  t.nome  like '%' || ? || '%'\n and t.qtd  not  in (?, ?) \norder by t.nome\n desc", &rules},
      {base + " where extract(month from t.qtd ?) = ? order by t.id\nfetch first 50 rows only", &rules},
      {base + "\nwhere  cast(t.qtd as varchar(32))  not like ? || '%'\norder by t.nome\n DESC nulls last\n, t.id "
              "nulls first\noffset 9 rows\nfetch next 50 rows only",
       &rules},
      {base + "\nwhere t.nome is null\norder by t.qtd asc nulls first\nlimit 50\noffset 9", &on_postgresql},
      {base + "\nwhere T.Nome = ?\norder by qtd desc nulls last", &on_columns},
  };
  for (const auto& [sql, good_rules] : good) {
    if (const auto error = fuzz::ShapeError(sql, *good_rules); !error.empty()) {
      fuzz::Die("the shape checker refuses: " + error + "\n" + sql);
    }
  }
}

Resource Prepared(const framework::DataSetDefinition& list, const framework::DataSetDefinition& count) {
  Resource resource{&list, &count, std::make_unique<db::Query>(databases->items.get()), {}};
  framework::ApplyDefinition(list, *resource.columns);
  for (size_t i = 0; i < resource.columns->FieldCount(); ++i)
    resource.column_names.push_back(resource.columns->Fields(i).FieldName());
  return resource;
}

// The statement as it stands before the request: its text with empty macros, without the blanks they leave.
std::string BaseOf(db::Query& query) {
  std::string base = query.ProcessedSql();
  base.erase(base.find_last_not_of(" \t\r\n") + 1);
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("QUORVANE_FUZZ_DB_DIR");
  if (folder == nullptr) fuzz::Die("QUORVANE_FUZZ_DB_DIR names no folder with agendamento.fdb and fluxo.fdb");
  SelfCheck();
  databases = new Databases;
  databases->manager.AddConnectionDef("agendamento", Definition(std::filesystem::path(folder) / "agendamento.fdb"));
  databases->manager.AddConnectionDef("fluxo", Definition(std::filesystem::path(folder) / "fluxo.fdb"));
  db::ConnectionDefinition postgresql;
  postgresql.driver_id = "PG";
  postgresql.server = "127.0.0.1";
  postgresql.port = "1";
  postgresql.database = "agendamento";
  databases->manager.AddConnectionDef("postgresql", postgresql);
  databases->items = std::make_unique<db::Connection>("agendamento", databases->manager);
  databases->postgresql = std::make_unique<db::Connection>("postgresql", databases->manager);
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
  databases->agendamentos = Prepared(api::QryPesquisa(), api::QryRecordCount());
  databases->execucoes = Prepared(api::QryExecucoes(), api::QryExecucoesCount());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool bit0 = (data[0] & 1) != 0;
  const bool inline_values = (data[0] & 2) != 0;
  const int statement = (data[0] >> 2) & 3;
  const std::string query_string(reinterpret_cast<const char*>(data + 1), size - 1);
  params::QueryParamMap params;
  try {
    params = web::Request({"GET", "/itens?" + query_string, "HTTP/1.1", {}, "", "::1"}).Query();
  } catch (const web::HttpException&) {
    return 0;
  }

  Resource* resource = statement == 1 ? &databases->agendamentos : statement == 2 ? &databases->execucoes : nullptr;
  const bool count = resource != nullptr && bit0;
  const bool postgresql = resource != nullptr && (data[0] & 16) != 0;
  db::Query query(postgresql ? databases->postgresql.get() : databases->items.get());
  if (resource == nullptr) {
    query.Sql().Add(bit0 ? std::string(kSelect) + " !filters !sort" : std::string(kSelect));
  } else {
    query.Sql().SetText(framework::StatementText(count ? *resource->count : *resource->list));
  }
  fuzz::ShapeRules rules{BaseOf(query), inline_values, postgresql, {}, kFragments};
  if (resource != nullptr) {
    rules.columns = resource->column_names;
    // The stored commands are the own table's: their columns stand in a resource's conditions as the commands wrote
    // them.
    rules.columns.insert(rules.columns.end(), {"qtd", "nome"});
  }

  params::ParamsHandler handler([] {
    return std::make_unique<params::DataDictionary>(std::make_unique<db::Connection>("fluxo", databases->manager));
  });
  bool built = false;
  try {
    handler.Query(query, "qryItens");
    if (resource != nullptr) handler.Columns(*resource->columns);
    handler.QueryParams(params).InjectSQL(inline_values);
    if (!count) handler.SetPagination(1000);
    handler.HandlerParamsFields().HandlerParamsCommands();
    if (!count) handler.HandlerParamsSortByQueryName().HandlerParamsSort();
    built = true;
  } catch (const status::Error& refused) {
    if (refused.GetKind() != status::Kind::kInvalid)
      fuzz::Die(std::string("a refusal of another kind: ") + refused.what());
  } catch (const db::DatabaseError&) {
    // An unknown column meets the engine while the base statement is prepared for the value types; on PostgreSQL,
    // a value type asked of the catalogue meets the connection that never attaches.
  }
  if (const auto error = fuzz::ShapeError(query.ProcessedSql(), rules); !error.empty()) {
    fuzz::Die("SQL outside the allowed shapes: " + error + "\n" + query.ProcessedSql());
  }
  if (!built || postgresql) return 0;
  try {
    query.Open();
    query.Last();
  } catch (const db::DatabaseError&) {
    // Unknown columns, values the engine cannot compare: refused by the database, never run as text.
  }
  return 0;
}
