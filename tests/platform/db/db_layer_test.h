// A fresh, empty database per test, made through the layer itself, with a manager whose clock the test moves.
// Runs on the embedded engine, or against the server that the test runner announces (support::Target()).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/clock/clock.h"
#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/db_fixture.h"

namespace db {

class DbLayerTest : public ::testing::Test {
 protected:
  static constexpr const char* kDefinition = "Test_Pooled";

  void SetUp() override;
  void TearDown() override;

  // The definition of the test database: pooled, at most `maximum` attachments.
  ConnectionDefinition Definition(int maximum = 10) const;
  // Adds a further definition of the same database under `name`.
  void Define(const std::string& name, ConnectionDefinition definition);
  // Runs statements on a connection of their own (each commits on its own).
  void Exec(std::initializer_list<std::string> statements);
  // The first column of the first row of `sql`, as text.
  std::string Scalar(const std::string& sql);

  support::DbFixture db_{support::TestDatabase::kEmpty};
  clocks::ManualClock clock_{std::chrono::system_clock::time_point{}};
  ConnectionManager manager_{clock_};
};

}  // namespace db
