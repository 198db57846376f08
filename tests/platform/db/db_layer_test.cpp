/*
 * Registers a pooled definition of the test database and runs helper SQL on short-lived
 * connections from that pool. Work left uncommitted on a test's own connection therefore stays out
 * of sight of Scalar.
 */
#include "db_layer_test.h"

namespace db {

void DbLayerTest::SetUp() {
  manager_.AddConnectionDef(kDefinition, Definition());
}

void DbLayerTest::TearDown() {
  manager_.CloseAll();
}

ConnectionDefinition DbLayerTest::Definition(int maximum) const {
  ConnectionDefinition definition = db_.Definition(support::TestDatabase::kEmpty);
  definition.pool_maximum_items = maximum;
  return definition;
}

void DbLayerTest::Define(const std::string& name, ConnectionDefinition definition) {
  // A failed ASSERT leaves this function alone; the calling test carries on.
  ASSERT_TRUE(manager_.AddConnectionDef(name, std::move(definition)));
}

void DbLayerTest::Exec(std::initializer_list<std::string> statements) {
  Connection connection(kDefinition, manager_);
  Query query(&connection);
  for (const std::string& sql : statements) {
    query.Sql().SetText(sql);
    query.ExecSQL();
  }
}

std::string DbLayerTest::Scalar(const std::string& sql) {
  Connection connection(kDefinition, manager_);
  Query query(&connection);
  query.Open(sql);
  return query.Fields(0).AsString();
}

}  // namespace db
