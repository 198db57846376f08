// 10,000 point selects by primary key on the engine of support::Target(): through the data-access layer, and the
// same loop written directly on the engine's client in one run: Firebird's OO API (embedded, by default), or libpq
// (QUORVANE_TEST_ENGINE=PG and a server, as db_point_select.sh starts one): the statement prepared once and run
// with PQexecPrepared per select, parameters and rows in text as the layer sends and reads them. Both loops read
// every column of the row and run inside one transaction; the layer reuses its prepared statement as the raw loop
// does.
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <libpq-fe.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/db_fixture.h"

namespace {

// Measures what the data-access layer adds to a primary-key select by timing it against a loop on
// the engine's own client library, over one shared table. Database creates and fills that table on
// the first call of Shared(), and each benchmark function opens its own connection and starts one
// transaction before its timed loop. An iteration runs kSelects selects and adds what it reads to
// a checksum, so the reads cannot be optimised away. Registration picks the raw loop for the
// target engine and puts the layer's loop after it.
constexpr int kRows = 1000;
constexpr int kSelects = 10000;
constexpr const char* kSelect = "select id, name, amount from item where id = ?";
constexpr const char* kSelectNumbered = "select id, name, amount from item where id = $1";

// One database for the whole run, filled once.
class Database {
 public:
  Database() {
    manager_.AddConnectionDef("Bench", Definition());
    db::Connection connection("Bench", manager_);
    db::Query query(&connection);
    query.Sql().SetText(
        std::string("create table item (id integer not null constraint pk_item primary key, name varchar(40)") +
        (support::Target().PostgreSql() ? "" : " character set utf8") + ", amount numeric(15,2))");
    query.ExecSQL();
    connection.StartTransaction();
    query.Sql().SetText("insert into item (id, name, amount) values (:id, :name, :amount)");
    for (int id = 1; id <= kRows; ++id) {
      query.ParamByName("id").SetValue(db::Value::Integer(id));
      query.ParamByName("name").SetValue(db::Value::String("item " + std::to_string(id)));
      // The amount is an unscaled integer with two decimals: id 7 gives 725, stored as 7.25.
      query.ParamByName("amount").SetValue(db::Value::Numeric({id * 100 + 25, 2}));
      query.ExecSQL();
    }
    connection.Commit();
  }

  db::ConnectionDefinition Definition() const { return db_.Definition(support::TestDatabase::kEmpty); }
  db::ConnectionManager& Manager() { return manager_; }

 private:
  support::DbFixture db_{support::TestDatabase::kEmpty};
  db::ConnectionManager manager_;  // after the fixture: it closes its attachments before the folder goes
};

// Built on the first call and kept until the process exits. The benchmark library may call a
// function several times while it settles the iteration count, and those calls share this one
// table. The first call comes before a timed loop, so filling is not measured.
Database& Shared() {
  static Database database;
  return database;
}

void BM_Layer(benchmark::State& state) {
  db::Connection connection("Bench", Shared().Manager());
  db::Query query(&connection);
  query.Sql().Add("select id, name, amount from item where id = :id");
  connection.StartTransaction();
  std::int64_t checksum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSelects; ++i) {
      // Ids run from 1 to kRows and start again: i = 999 gives 1000 and i = 1000 gives 1, so an
      // iteration reads each row ten times.
      query.ParamByName("id").SetValue(db::Value::Integer(i % kRows + 1));
      query.Open();
      checksum += query.Fields(0).AsInteger() + static_cast<std::int64_t>(query.Fields(1).AsString().size()) +
                  query.Fields(2).GetValue().AsNumeric(2).unscaled;
    }
  }
  connection.Commit();
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kSelects);
}

void BM_RawOoApi(benchmark::State& state) {
  using namespace Firebird;
  IMaster* master = fb_get_master_interface();
  ThrowStatusWrapper status(master->getStatus());
  IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
  dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
  // Restricting the providers to the engine itself keeps the attachment in this process, so no
  // network protocol is timed.
  dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
  IProvider* provider = master->getDispatcher();
  IAttachment* attachment = provider->attachDatabase(&status, Shared().Definition().database.c_str(),
                                                     dpb->getBufferLength(&status), dpb->getBuffer(&status));
  provider->release();
  dpb->dispose();
  // The transaction kind the layer uses: read committed, record versions, waiting for locks.
  IXpbBuilder* tpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0);
  tpb->insertTag(&status, isc_tpb_write);
  tpb->insertTag(&status, isc_tpb_read_committed);
  tpb->insertTag(&status, isc_tpb_rec_version);
  tpb->insertTag(&status, isc_tpb_wait);
  tpb->insertInt(&status, isc_tpb_lock_timeout, 10);
  ITransaction* transaction =
      attachment->startTransaction(&status, tpb->getBufferLength(&status), tpb->getBuffer(&status));
  tpb->dispose();
  IStatement* statement = attachment->prepare(&status, transaction, 0, kSelect, SQL_DIALECT_V6, 0);
  IMessageMetadata* in = statement->getInputMetadata(&status);
  IMessageMetadata* out = statement->getOutputMetadata(&status);
  // The metadata gives the size of each message and the place of its fields. Both are read once
  // here, so the timed loop only copies bytes.
  std::string in_buffer(in->getMessageLength(&status), '\0');
  std::string out_buffer(out->getMessageLength(&status), '\0');
  auto* in_data = reinterpret_cast<unsigned char*>(in_buffer.data());
  auto* out_data = reinterpret_cast<unsigned char*>(out_buffer.data());
  const unsigned id_offset = in->getOffset(&status, 0);
  const unsigned id_null = in->getNullOffset(&status, 0);
  const unsigned out_id = out->getOffset(&status, 0);
  const unsigned out_name = out->getOffset(&status, 1);
  const unsigned out_amount = out->getOffset(&status, 2);
  std::int64_t checksum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSelects; ++i) {
      const ISC_LONG id = i % kRows + 1;
      const ISC_SHORT not_null = 0;
      std::memcpy(in_data + id_offset, &id, sizeof id);
      std::memcpy(in_data + id_null, &not_null, sizeof not_null);
      // Opening a cursor runs the prepared statement again with the current input buffer. The key
      // matches one row, so the first fetch returns it and the second ends the loop.
      IResultSet* cursor = statement->openCursor(&status, transaction, in, in_data, out, 0);
      while (cursor->fetchNext(&status, out_data) == IStatus::RESULT_OK) {
        ISC_LONG read_id = 0;
        ISC_USHORT name_length = 0;
        ISC_INT64 amount = 0;
        std::memcpy(&read_id, out_data + out_id, sizeof read_id);
        std::memcpy(&name_length, out_data + out_name, sizeof name_length);
        // A varchar lies in the message as a two-byte length followed by its characters, hence the
        // + 2. For "item 7" the length is 6.
        const std::string name(reinterpret_cast<const char*>(out_data + out_name + 2), name_length);
        std::memcpy(&amount, out_data + out_amount, sizeof amount);
        checksum += read_id + static_cast<std::int64_t>(name.size()) + amount;
      }
      cursor->close(&status);
    }
  }
  benchmark::DoNotOptimize(checksum);
  in->release();
  out->release();
  // The statement goes before the transaction, and the transaction before the attachment they both
  // depend on. These calls also release their interfaces when they succeed. The status is disposed
  // of last because each of them reports through it.
  statement->free(&status);
  transaction->commit(&status);
  attachment->detach(&status);
  status.dispose();
  state.SetItemsProcessed(state.iterations() * kSelects);
}

void BM_RawLibpq(benchmark::State& state) {
  const db::ConnectionDefinition definition = Shared().Definition();
  const char* const keywords[] = {"host", "port", "dbname", "user", "password", "client_encoding", nullptr};
  const char* const values[] = {definition.server.c_str(),
                                definition.port.c_str(),
                                definition.database.c_str(),
                                definition.user_name.c_str(),
                                definition.password.c_str(),
                                "UTF8",
                                nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 0);
  // Clears the result on both paths, so it suits commands whose rows are not needed. The error
  // text is copied first because it belongs to the connection.
  const auto check = [connection](PGresult* result, ExecStatusType expected) {
    if (PQresultStatus(result) != expected) {
      const std::string message = PQerrorMessage(connection);
      PQclear(result);
      throw std::runtime_error(message);
    }
    PQclear(result);
  };
  if (PQstatus(connection) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(connection));
  // The transaction the layer begins.
  check(PQexec(connection, "begin isolation level read committed read write"), PGRES_COMMAND_OK);
  // No parameter types are given, so the server infers the type of $1 from the comparison with id.
  check(PQprepare(connection, "point", kSelectNumbered, 0, nullptr), PGRES_COMMAND_OK);
  std::int64_t checksum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSelects; ++i) {
      const std::string id = std::to_string(i % kRows + 1);
      const char* parameter = id.c_str();
      PGresult* result = PQexecPrepared(connection, "point", 1, &parameter, nullptr, nullptr, 0);
      // check is called only on failure, because it clears the result and the rows are still to be
      // read.
      if (PQresultStatus(result) != PGRES_TUPLES_OK) check(result, PGRES_TUPLES_OK);
      for (int row = 0; row < PQntuples(result); ++row) {
        const std::string_view amount = PQgetvalue(result, row, 2);
        // The amount counts by its text length here: row 7 adds 7 + 6 + 4 for "7.25", 17 in all,
        // where the other two loops add 7 + 6 + 725. The checksums are therefore not comparable.
        checksum += std::stoll(PQgetvalue(result, row, 0)) + PQgetlength(result, row, 1) +
                    static_cast<std::int64_t>(amount.size());
      }
      PQclear(result);
    }
  }
  benchmark::DoNotOptimize(checksum);
  check(PQexec(connection, "commit"), PGRES_COMMAND_OK);
  PQfinish(connection);
  state.SetItemsProcessed(state.iterations() * kSelects);
}

// The raw loop of the engine that serves the run, then the layer.
const bool kRegistered = [] {
  // This runs while the namespace's variables are initialised, before main, so the benchmarks are
  // already registered when BENCHMARK_MAIN looks for them.
  if (support::Target().PostgreSql()) {
    benchmark::RegisterBenchmark("BM_RawLibpq", BM_RawLibpq)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  } else {
    benchmark::RegisterBenchmark("BM_RawOoApi", BM_RawOoApi)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  }
  benchmark::RegisterBenchmark("BM_Layer", BM_Layer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
