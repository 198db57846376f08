// PostgreSQL sequences.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/generator.h"

namespace db::postgresql {

// A name is taken as it is given (a blank or padded one fails in the database, as does one that names no sequence);
// ByTable takes the first sequence whose name starts with the table's, ByColumn the sequence PostgreSQL names after
// an identity or serial column (<table>_<column>_seq). NextValue with an increment of 0 or less reads without moving.
class GenIdPostgres final : public DatabaseGenerator {
 public:
  explicit GenIdPostgres(Connection& connection) : DatabaseGenerator(connection) {}

  std::int64_t NextValue(int increment) override;
  std::int64_t CurrentValue() override;
  GenIdPostgres& ByName(const std::string& name) override;
  GenIdPostgres& ByTable(const std::string& table) override;
  GenIdPostgres& ByColumn(const std::string& table, const std::string& column) override;
  void SetValue(std::int64_t value) override;
};

}  // namespace db::postgresql
