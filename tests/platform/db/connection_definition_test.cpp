/*
 * Checks how a definition turns its server, port and database into the text used to attach, and
 * what it holds when nothing is set. The address cases run through one parameterised test that
 * fills a fresh definition. The defaults have a test of their own, because they need no input.
 */
#include "platform/db/connection_definition.h"

#include <gtest/gtest.h>

namespace db {
namespace {

// The label becomes part of the test's name, so it may hold only letters, digits and underscores.
struct AddressCase {
  const char* label;
  const char* server;
  const char* port;
  const char* database;
  bool embedded;
  const char* connection_string;
};

class ConnectionDefinitionTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ConnectionDefinitionTest, AttachesToTheFileOrToTheServer) {
  const AddressCase& c = GetParam();
  ConnectionDefinition definition;
  definition.server = c.server;
  definition.port = c.port;
  definition.database = c.database;
  EXPECT_EQ(definition.Embedded(), c.embedded);
  EXPECT_EQ(definition.ConnectionString(), c.connection_string);
}

// The port is joined with a slash and the database with a colon; an empty port drops its slash
// too, giving "db.internal:agendamento".
INSTANTIATE_TEST_SUITE_P(
    Addresses, ConnectionDefinitionTest,
    testing::Values(AddressCase{"server_and_port", "db.internal", "3050", "/srv/data/agendamento.fdb", false,
                                "db.internal/3050:/srv/data/agendamento.fdb"},
                    AddressCase{"server_without_port", "db.internal", "", "agendamento", false,
                                "db.internal:agendamento"},
                    // An empty server means the local file, whatever the port says: never a TCP fallback.
                    AddressCase{"local_file", "", "3050", "/srv/data/a.fdb", true, "/srv/data/a.fdb"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConnectionDefinitionDefaults, AreAnUnpooledFirebirdDefinitionInUtf8) {
  const ConnectionDefinition definition;
  EXPECT_EQ(definition.driver_id, "FB");
  EXPECT_EQ(definition.character_set, "UTF8");
  EXPECT_FALSE(definition.pooled);
  EXPECT_EQ(definition.lock_timeout, std::chrono::seconds(10));
}

}  // namespace
}  // namespace db
