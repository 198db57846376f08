#include "platform/db/connection_definition.h"

#include <gtest/gtest.h>

#include "platform/db/database_error.h"

namespace db {
namespace {

TEST(ConnectionDefinitionTest, ReadsTheParameterListOfAPooledDefinition) {
  const ConnectionDefinition definition = ConnectionDefinition::FromParameters(
      {"DriverID=FB", "Server=db.internal", "Port=3050", "Database=/srv/data/agendamento.fdb", "User_Name=SYSDBA",
       "Password=segredo", "Pooled=True", "POOL_MaximumItems=1000", "POOL_CleanupTimeout=60000",
       "POOL_ExpireTimeout=60000", "Protocol=TCPIP", "CharacterSet=utf8"});
  EXPECT_EQ(definition.driver_id, "FB");
  EXPECT_EQ(definition.user_name, "SYSDBA");
  EXPECT_EQ(definition.password, "segredo");
  EXPECT_TRUE(definition.pooled);
  EXPECT_EQ(definition.pool_maximum_items, 1000);
  EXPECT_EQ(definition.pool_cleanup_timeout, std::chrono::milliseconds(60000));
  EXPECT_EQ(definition.pool_expire_timeout, std::chrono::milliseconds(60000));
  EXPECT_EQ(definition.character_set, "utf8");
  EXPECT_FALSE(definition.Embedded());
  EXPECT_EQ(definition.ConnectionString(), "db.internal/3050:/srv/data/agendamento.fdb");
}

TEST(ConnectionDefinitionTest, AnEmptyServerMeansTheLocalFile) {
  const ConnectionDefinition definition =
      ConnectionDefinition::FromParameters({"Server=", "Port=3050", "Database=/srv/data/a.fdb", "Protocol=TCPIP"});
  EXPECT_TRUE(definition.Embedded());
  EXPECT_EQ(definition.ConnectionString(), "/srv/data/a.fdb");
  EXPECT_FALSE(definition.pooled);
}

TEST(ConnectionDefinitionTest, KeysCompareWithoutRegardToCase) {
  const ConnectionDefinition definition =
      ConnectionDefinition::FromParameters({"pool_maximumitems=7", "POOLED=false", "locktimeout=0"});
  EXPECT_EQ(definition.pool_maximum_items, 7);
  EXPECT_FALSE(definition.pooled);
  EXPECT_EQ(definition.lock_timeout, std::chrono::seconds(0));
}

TEST(ConnectionDefinitionTest, RejectsUnknownKeysAndBadNumbersWithoutShowingValues) {
  EXPECT_THROW(ConnectionDefinition::FromParameters({"Colour=blue"}), DatabaseError);
  EXPECT_THROW(ConnectionDefinition::FromParameters({"Pooled=maybe"}), DatabaseError);
  try {
    ConnectionDefinition::FromParameters({"POOL_MaximumItems=12abc"});
    FAIL() << "no error";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(std::string(error.what()).find("12abc"), std::string::npos);
  }
}

}  // namespace
}  // namespace db
