/*
 * Routes engine-neutral calls to Firebird or PostgreSQL through one table of function pointers
 * keyed by driver id, and holds the parts of Dialect and Session that can be written without
 * knowing the engine. Opening a session, creating a database and asking for a dialect share a
 * lookup that throws on an unknown id, whereas asking for a generator answers null. The signal
 * guard walks the whole table instead, whichever engine is in use.
 */
#include "platform/db/engine.h"

#include <utility>

#include "platform/db/create_database.h"
#include "platform/db/firebird/engine.h"
#include "platform/db/generator.h"
#include "platform/db/postgresql/engine.h"
#include "platform/text/text.h"

namespace db {
namespace {

// The one place where a driver id picks an engine.
struct Engine {
  std::string_view driver_id;
  std::unique_ptr<Session> (*open)(const ConnectionDefinition&);
  void (*create)(const ConnectionDefinition&);
  const Dialect& (*dialect)();
  std::unique_ptr<Generator> (*generator)(Connection&);
  void (*keep_stop_signals_for_process)(bool keep);
};

constexpr Engine kEngines[] = {
    {"FB", &firebird::OpenSession, &firebird::CreateDatabase, &firebird::SqlDialect, &firebird::NewGenerator,
     &firebird::KeepStopSignalsForProcess},
    {"PG", &postgresql::OpenSession, &postgresql::CreateDatabase, &postgresql::SqlDialect, &postgresql::NewGenerator,
     &postgresql::KeepStopSignalsForProcess},
};

// The ids passed over are collected during the search so that the error can list them: for "XX"
// the message ends in (available: FB, PG). The comparison is exact, letter case included.
const Engine& EngineOf(std::string_view driver_id) {
  std::string known;
  for (const Engine& engine : kEngines) {
    if (engine.driver_id == driver_id) return engine;
    known += (known.empty() ? "" : ", ") + std::string(engine.driver_id);
  }
  throw DatabaseError(ErrorKind::kOther, "no database engine for the driver \"" + std::string(driver_id) +
                                             "\" (available: " + known + ")");
}

}  // namespace

ClientSignalGuard::ClientSignalGuard() {
  for (const Engine& engine : kEngines) {
    try {
      engine.keep_stop_signals_for_process(true);
    } catch (const std::exception& error) {
      throw DatabaseError(ErrorKind::kOther, error.what());
    }
  }
}

ClientSignalGuard::~ClientSignalGuard() {
  for (const Engine& engine : kEngines) {
    try {
      engine.keep_stop_signals_for_process(false);
    } catch (const std::exception&) {
      // Not switched off: the client refused what it accepted at the start, and a destructor cannot say so.
    }
  }
}

std::unique_ptr<Session> OpenSession(const ConnectionDefinition& definition) {
  return EngineOf(definition.driver_id).open(definition);
}

void CreateDatabase(const ConnectionDefinition& definition) {
  EngineOf(definition.driver_id).create(definition);
}

const Dialect& DialectOf(std::string_view driver_id) {
  return EngineOf(driver_id).dialect();
}

// Here the id is trimmed before it is compared, and an unknown one gives a null pointer, which the
// caller has to check for.
std::unique_ptr<Generator> NewGenerator(Connection& connection) {
  const std::string driver_id(text::Trim(connection.DriverId()));
  for (const Engine& engine : kEngines) {
    if (engine.driver_id == driver_id) return engine.generator(connection);
  }
  return nullptr;
}

std::string Dialect::QuotedName(std::string_view catalogue_name) const {
  std::string quoted = "\"";
  for (char c : catalogue_name) {
    // Doubling an inner quote keeps it from ending the identifier: a"b comes out as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string Dialect::Literal(std::string_view text) {
  std::string literal = "'";
  for (char c : text) {
    // The same doubling for single quotes: it's comes out as 'it''s'.
    if (c == '\'') literal += '\'';
    literal += c;
  }
  return literal + '\'';
}

std::vector<std::unique_ptr<Cursor>> Session::OpenCursors(const std::vector<Statement*>& statements,
                                                          Transaction& transaction) {
  std::vector<std::unique_ptr<Cursor>> cursors;
  cursors.reserve(statements.size());
  // If one of them throws, the vector is unwound and the cursors opened before it are destroyed
  // with it.
  for (Statement* statement : statements)
    cursors.push_back(statement->OpenCursor(transaction));
  return cursors;
}

const std::set<std::string>& Session::GeneratedColumns(const std::string& relation, Transaction& transaction) {
  // An answer is remembered for the life of the session, an empty set included, so a later change
  // to the table's columns is not noticed.
  if (const auto found = generated_columns_.find(relation); found != generated_columns_.end()) return found->second;
  std::unique_ptr<Statement> statement = Prepare(SqlDialect().GeneratedColumnsSql(), transaction);
  statement->Bind(0, Value::String(relation), transaction);
  std::set<std::string> columns;
  {
    // The enclosing block destroys the cursor before the statement is given to Keep, because a
    // cursor must not outlive its statement.
    std::unique_ptr<Cursor> cursor = statement->OpenCursor(transaction);
    std::vector<Value> row;
    while (cursor->Fetch(row))
      columns.insert(row.at(0).AsString());
    cursor->Close();
  }
  Keep(std::move(statement));
  // The reference handed out stays valid when other tables are added later, since a std::map does
  // not move its elements.
  return generated_columns_.emplace(relation, std::move(columns)).first->second;
}

}  // namespace db
