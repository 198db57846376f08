#include "db_layer_test.h"

#include <stdlib.h>

#include "platform/db/create_database.h"
#include "support/db_fixture.h"

namespace db {

void DbLayerTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-db-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  CreateDatabase(Definition());
  manager_.AddConnectionDef(kDefinition, Definition());
}

void DbLayerTest::TearDown() {
  manager_.CloseAll();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

ConnectionDefinition DbLayerTest::Definition(int maximum) const {
  const support::FirebirdTarget& target = support::Target();
  ConnectionDefinition definition;
  definition.server = target.server;
  definition.port = target.port;
  definition.database = (folder_ / "test.fdb").string();
  definition.user_name = target.user.empty() ? "SYSDBA" : target.user;
  definition.password = target.password;
  definition.pooled = true;
  definition.pool_maximum_items = maximum;
  return definition;
}

void DbLayerTest::Define(const std::string& name, ConnectionDefinition definition) {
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
