#include "platform/db/postgresql/session.h"

#include <libpq-fe.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/db/postgresql/dialect.h"
#include "platform/db/postgresql/engine.h"
#include "platform/db/postgresql/errors.h"
#include "platform/db/postgresql/statement.h"
#include "platform/db/postgresql/transaction.h"

namespace db::postgresql {
namespace {

constexpr size_t kKeptStatements = 32;
constexpr const char* kConnectTimeoutSeconds = "10";

// The server's settings of every session. PostgreSQL's lock_timeout of 0 waits for ever, while the definition's
// 0 fails at once: the shortest wait stands for it.
std::string SessionOptions(std::chrono::seconds lock_timeout) {
  const long long milliseconds = lock_timeout.count() > 0 ? lock_timeout.count() * 1000 : 1;
  return "-c lock_timeout=" + std::to_string(milliseconds) + " -c DateStyle=ISO,YMD -c IntervalStyle=postgres";
}

Link Connect(const ConnectionDefinition& definition, const std::string& database) {
  const std::string port = definition.port.empty() ? "5432" : definition.port;
  const std::string options = SessionOptions(definition.lock_timeout);
  // Empty values are left out by libpq, which then uses its defaults.
  const char* const keywords[] = {"host",    "port", "dbname", "user", "password", "client_encoding", "connect_timeout",
                                  "options", nullptr};
  const char* const values[] = {definition.server.c_str(),
                                port.c_str(),
                                database.c_str(),
                                definition.user_name.c_str(),
                                definition.password.c_str(),
                                "UTF8",
                                kConnectTimeoutSeconds,
                                options.c_str(),
                                nullptr};
  Link connection(PQconnectdbParams(keywords, values, 0));
  if (connection == nullptr) throw DatabaseError(ErrorKind::kOther, "libpq could not allocate a connection");
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    // libpq's message names the server and the user, never the password.
    throw LinkError(connection.get(), "cannot connect to the PostgreSQL database " + database);
  }
  return connection;
}

bool Send(PGconn* connection, const Command& command) {
  const Parameters empty;
  const Parameters& parameters = command.parameters != nullptr ? *command.parameters : empty;
  const int count = static_cast<int>(parameters.values.size());
  std::vector<const char*> values(parameters.values.size());
  std::vector<int> lengths(parameters.values.size());
  for (size_t i = 0; i < parameters.values.size(); ++i) {
    if (!parameters.values[i]) continue;
    values[i] = parameters.values[i]->data();
    lengths[i] = static_cast<int>(parameters.values[i]->size());
  }
  const int* binary = parameters.binary.empty() ? nullptr : parameters.binary.data();
  const Oid* types = parameters.types.empty() ? nullptr : parameters.types.data();
  switch (command.kind) {
    case Command::Kind::kSql:
      return PQsendQueryParams(connection, command.text.c_str(), count, types, values.data(), lengths.data(), binary,
                               0) == 1;
    case Command::Kind::kPrepare:
      return PQsendPrepare(connection, command.name.c_str(), command.text.c_str(), 0, nullptr) == 1;
    case Command::Kind::kDescribe:
      return PQsendDescribePrepared(connection, command.name.c_str()) == 1;
    case Command::Kind::kExecute:
      return PQsendQueryPrepared(connection, command.name.c_str(), count, values.data(), lengths.data(), binary, 0) ==
             1;
  }
  return false;
}

// A nearby server answers a short command within a few hundred microseconds. Sleeping in poll() until then costs a
// wake-up of this thread, and of an idle processor with it, which on a virtual machine takes about as long as the
// server's work. So the session first polls its socket for a while, giving way at each turn to whatever else is ready
// on this processor (often the server's own process). Only one session of the process does so at a time: under load
// the others sleep at once, and the processors go to the work.
constexpr std::chrono::microseconds kEagerWait{400};
std::atomic_flag eager_waiter;

void AwaitEagerly(PGconn* connection) {
  if (eager_waiter.test_and_set(std::memory_order_relaxed)) return;
  const auto until = std::chrono::steady_clock::now() + kEagerWait;
  // A failed read is left to PQgetResult, which reports it.
  while (PQisBusy(connection) == 1 && PQconsumeInput(connection) == 1 && std::chrono::steady_clock::now() < until) {
    sched_yield();
  }
  eager_waiter.clear(std::memory_order_relaxed);
}

}  // namespace

void LinkDeleter::operator()(pg_conn* connection) const {
  PQfinish(connection);
}

void ResultDeleter::operator()(pg_result* result) const {
  PQclear(result);
}

std::unique_ptr<db::Session> OpenSession(const ConnectionDefinition& definition) {
  return std::make_unique<Session>(definition);
}

void CreateDatabase(const ConnectionDefinition& definition) {
  const Link connection = Connect(definition, "postgres");
  char* name = PQescapeIdentifier(connection.get(), definition.database.c_str(), definition.database.size());
  if (name == nullptr) throw LinkError(connection.get(), "the database name cannot be quoted");
  // template0: the new database takes UTF8 whatever the encoding of template1.
  const std::string sql = "create database " + std::string(name) + " encoding 'UTF8' template template0";
  PQfreemem(name);
  const Result result(PQexec(connection.get(), sql.c_str()));
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) throw ResultError(result.get(), connection.get());
}

Session::Session(const ConnectionDefinition& definition)
    : connection_(Connect(definition, definition.database)),
      read_transaction_(std::make_unique<Transaction>(*this, true, LockWait::kDefinition, StatementFailure::kUndone)) {}

Session::~Session() {
  closing_ = true;
  statements_.clear();
  read_transaction_.reset();
  connection_.reset();
}

void Session::MarkBroken() {
  if (connection_ == nullptr) return;
  // Closing the socket is all that is left to do: the server rolls back whatever was open on it.
  connection_.reset();
  block_owner_ = nullptr;
  held_closes_.clear();
  block_closes_.clear();
}

void Session::BlockEnded() {
  block_owner_ = nullptr;
  block_closes_.clear();
}

void Session::CloseLater(std::string name, bool in_block) {
  (in_block ? block_closes_ : held_closes_).push_back(std::move(name));
}

void Session::RequireLink() const {
  if (connection_ == nullptr) {
    throw DatabaseError(ErrorKind::kConnectionLost, "the connection to the PostgreSQL server was lost");
  }
}

bool Session::InBlock() const {
  const PGTransactionStatusType status = PQtransactionStatus(connection_.get());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

std::unique_ptr<db::Transaction> Session::StartTransaction(LockWait wait, StatementFailure failure) {
  RequireLink();
  return std::make_unique<Transaction>(*this, false, wait, failure);
}

db::Transaction& Session::ReadTransaction() {
  return *read_transaction_;
}

std::unique_ptr<db::Statement> Session::Prepare(std::string_view sql, db::Transaction&) {
  for (auto it = statements_.begin(); it != statements_.end(); ++it) {
    if ((*it)->Sql() == sql) {
      std::unique_ptr<db::Statement> statement = std::move(*it);
      statements_.erase(it);
      return statement;
    }
  }
  RequireLink();
  return std::make_unique<Statement>(*this, std::string(sql));
}

void Session::Keep(std::unique_ptr<db::Statement> statement) {
  if (Broken() || !statement->Reusable()) return;
  statements_.push_front(std::move(statement));
  if (statements_.size() > kKeptStatements) statements_.pop_back();
}

std::vector<std::unique_ptr<db::Cursor>> Session::OpenCursors(const std::vector<db::Statement*>& statements,
                                                              db::Transaction& transaction) {
  auto& owner = static_cast<Transaction&>(transaction);
  std::vector<std::unique_ptr<db::Cursor>> cursors(statements.size());
  std::vector<size_t> direct;
  std::vector<Command> reads;
  // A plain read aborts the block when it fails; one that locks rows is undone, and so are the reads beside it.
  StatementFailure failure = StatementFailure::kAborts;
  for (size_t i = 0; i < statements.size(); ++i) {
    const auto& statement = static_cast<const Statement&>(*statements[i]);
    if (!statement.FitsBatch()) continue;
    direct.push_back(i);
    reads.push_back(statement.DirectRead());
    if (statement.ReadFailure(owner) == StatementFailure::kUndone) failure = StatementFailure::kUndone;
  }
  std::vector<Result> results;
  if (!reads.empty()) results = Exchange(std::move(reads), &owner, failure);
  for (size_t i = 0; i < direct.size(); ++i) {
    cursors[direct[i]] = static_cast<Statement&>(*statements[direct[i]]).DirectCursor(owner, std::move(results[i]));
  }
  for (size_t i = 0; i < statements.size(); ++i) {
    if (cursors[i] == nullptr) cursors[i] = statements[i]->OpenCursor(transaction);
  }
  return cursors;
}

const db::Dialect& Session::SqlDialect() const {
  return postgresql::SqlDialect();
}

std::string Session::NewName(std::string_view prefix) {
  return std::string(prefix) + std::to_string(++names_);
}

std::vector<Result> Session::RoundTrip(const std::vector<Command>& commands) {
  RequireLink();
  // The cursors left to close go first, while each is sure to exist: an aborted block keeps them for later, as a
  // command there would fail.
  std::vector<Command> closes;
  if (PQtransactionStatus(connection_.get()) != PQTRANS_INERROR) {
    for (std::vector<std::string>* names : {&held_closes_, &block_closes_}) {
      for (const std::string& name : *names)
        closes.push_back(Command::Sql("close " + name));
      names->clear();
    }
  }
  if (PQenterPipelineMode(connection_.get()) != 1) throw LinkError(connection_.get(), "the PostgreSQL session is busy");
  for (const Command& command : closes) {
    if (!Send(connection_.get(), command))
      throw LinkError(connection_.get(), "a command could not be sent to PostgreSQL");
  }
  for (const Command& command : commands) {
    if (!Send(connection_.get(), command))
      throw LinkError(connection_.get(), "a command could not be sent to PostgreSQL");
  }
  if (PQpipelineSync(connection_.get()) != 1)
    throw LinkError(connection_.get(), "a command could not be sent to PostgreSQL");
  AwaitEagerly(connection_.get());
  std::vector<Result> results;
  results.reserve(commands.size());
  std::optional<DatabaseError> error;
  for (size_t i = 0; i < closes.size() + commands.size(); ++i) {
    // Each command's results end with a null one.
    Result last;
    while (PGresult* result = PQgetResult(connection_.get())) {
      last.reset(result);
      if (PQresultStatus(result) == PGRES_FATAL_ERROR && !error) error = ResultError(result, connection_.get());
    }
    if (PQstatus(connection_.get()) == CONNECTION_BAD) {
      if (!error || error->Kind() != ErrorKind::kConnectionLost) error = LinkError(connection_.get(), "PostgreSQL");
      throw *error;
    }
    if (i >= closes.size()) results.push_back(std::move(last));
  }
  const Result sync(PQgetResult(connection_.get()));
  if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || PQexitPipelineMode(connection_.get()) != 1) {
    throw LinkError(connection_.get(), "the PostgreSQL session lost track of its commands");
  }
  if (!InBlock()) BlockEnded();
  if (error) throw *error;
  return results;
}

std::vector<Result> Session::Exchange(std::vector<Command> commands, Transaction* transaction,
                                      StatementFailure failure) {
  RequireLink();
  bool begin = false;
  if (transaction != nullptr && !transaction->Autocommit() && block_owner_ != transaction) {
    // One transaction block at a time: PostgreSQL has no second one on the same session.
    if (InBlock()) {
      throw DatabaseError(ErrorKind::kOther,
                          "another transaction is open on this PostgreSQL session; a session runs one at a time");
    }
    begin = true;
  }
  const bool guarded = (begin || InBlock()) && failure == StatementFailure::kUndone;
  if (!begin && !guarded) return RoundTrip(commands);

  std::vector<Command> opening;
  if (begin) {
    opening.push_back(Command::Sql("begin isolation level read committed read write"));
    // The shortest wait there is: 0 would mean for ever.
    if (transaction->Wait() == LockWait::kNoWait) opening.push_back(Command::Sql("set local lock_timeout = 1"));
  }
  if (guarded) opening.push_back(Command::Sql("savepoint qv_statement"));
  const size_t first = opening.size();
  commands.insert(commands.begin(), std::make_move_iterator(opening.begin()), std::make_move_iterator(opening.end()));
  if (guarded) commands.push_back(Command::Sql("release savepoint qv_statement"));
  std::vector<Result> results;
  try {
    results = RoundTrip(commands);
  } catch (const DatabaseError& error) {
    if (begin && InBlock()) block_owner_ = transaction;
    if (guarded && error.Kind() != ErrorKind::kConnectionLost &&
        PQtransactionStatus(connection_.get()) == PQTRANS_INERROR) {
      // When this fails too the block stays aborted, and its commit says so.
      try {
        RoundTrip({Command::Sql("rollback to savepoint qv_statement"), Command::Sql("release savepoint qv_statement")});
      } catch (const DatabaseError&) {
      }
    }
    throw;
  }
  if (begin) block_owner_ = transaction;
  if (guarded) results.pop_back();
  results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(first));
  return results;
}

const ColumnOrigin* Session::Origin(unsigned table, int column) {
  const auto found = origins_.find(table);
  if (found == origins_.end()) return nullptr;
  const auto origin = found->second.find(column);
  return origin == found->second.end() ? nullptr : &origin->second;
}

void Session::LoadOrigins(const std::vector<unsigned>& tables) {
  std::string list;
  for (const unsigned table : tables) {
    if (origins_.contains(table)) continue;
    list += list.empty() ? '{' : ',';
    list += std::to_string(table);
  }
  if (list.empty()) return;
  list += "}";
  Parameters parameters{{}, {list}, {}};
  const std::vector<Result> results =
      Exchange({Command::Sql("select a.attrelid, c.relname, a.attnum, a.attname, a.attnotnull"
                             " from pg_catalog.pg_attribute a join pg_catalog.pg_class c on c.oid = a.attrelid"
                             " where a.attrelid = any($1::oid[]) and a.attnum > 0 and not a.attisdropped",
                             &parameters)},
               nullptr);
  const PGresult* rows = results.front().get();
  for (const unsigned table : tables)
    origins_[table];
  for (int row = 0; row < PQntuples(rows); ++row) {
    const auto table = static_cast<unsigned>(std::stoul(PQgetvalue(rows, row, 0)));
    origins_[table][std::stoi(PQgetvalue(rows, row, 2))] =
        ColumnOrigin{PQgetvalue(rows, row, 1), PQgetvalue(rows, row, 3), PQgetvalue(rows, row, 4)[0] == 't'};
  }
}

}  // namespace db::postgresql
