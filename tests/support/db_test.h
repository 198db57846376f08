// The GoogleTest fixtures on top of DbFixture.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/db_fixture.h"

namespace support {

// A test with fresh agendamento and fluxo databases: db_ is made before the test body and removed after it.
class DbTest : public ::testing::Test {
 protected:
  DbFixture db_;
};

// The same databases registered as the pooled definitions "agendamento" and "fluxo" on a manager of the test's
// own, which closes its attachments before the databases go.
class DbConnectionsTest : public DbTest {
 protected:
  DbConnectionsTest() {
    manager_.AddConnectionDef("agendamento", db_.Definition(TestDatabase::kAgendamento));
    manager_.AddConnectionDef("fluxo", db_.Definition(TestDatabase::kFluxo));
  }

  // Runs a statement on a connection of its own, committing on its own.
  void Exec(const std::string& sql, const std::string& definition = "agendamento") {
    db::Connection connection(definition, manager_);
    db::Query query(&connection);
    query.Sql().SetText(sql);
    query.ExecSQL();
  }
  // The first column of the first row, as text.
  std::string Scalar(const std::string& sql, const std::string& definition = "agendamento") {
    db::Connection connection(definition, manager_);
    db::Query query(&connection);
    query.Open(sql);
    return query.Fields(0).AsString();
  }
  // The first column of every row, as text, joined by `separator`.
  std::string Column(const std::string& sql, const std::string& separator,
                     const std::string& definition = "agendamento") {
    db::Connection connection(definition, manager_);
    db::Query query(&connection);
    std::string values;
    for (query.Open(sql); !query.Eof(); query.Next())
      values += (query.RecNo() > 1 ? separator : "") + query.Fields(0).AsString();
    return values;
  }

  db::ConnectionManager manager_;
};

}  // namespace support
