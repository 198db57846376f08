// The GoogleTest fixture on top of PgDatabase: skipped without a server, else a fresh database registered as the
// pooled definition "pg" on a manager of the test's own, which closes its sessions before the database goes.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/pg_database.h"

namespace support {

class PgTest : public ::testing::Test {
 protected:
  static constexpr const char* kDefinition = "pg";

  void SetUp() override {
    const std::optional<db::ConnectionDefinition> server = PostgresServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL server: QUORVANE_TEST_PG_HOST and the others are not set";
    database_.emplace(*server);
    manager_.AddConnectionDef(kDefinition, database_->Definition());
  }

  void TearDown() override {
    manager_.CloseAll();
    database_.reset();
  }

  const db::ConnectionDefinition& Definition() const { return database_->Definition(); }

  // Runs a statement on a connection of its own.
  void Exec(const std::string& sql) {
    db::Connection connection(kDefinition, manager_);
    db::Query query(&connection);
    query.Sql().SetText(sql);
    query.ExecSQL();
  }
  // The first column of the first row, as text.
  std::string Scalar(const std::string& sql) {
    db::Connection connection(kDefinition, manager_);
    db::Query query(&connection);
    query.Open(sql);
    return query.Fields(0).AsString();
  }

  std::optional<PgDatabase> database_;
  db::ConnectionManager manager_;
};

}  // namespace support
