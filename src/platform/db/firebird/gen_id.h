// Firebird generators.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/generator.h"

namespace db::firebird {

// A blank name is refused and a name is trimmed; ByTable looks for GEN_<table>, ByColumn for the generator of an
// identity column. A negative increment moves the generator back.
class GenIdFirebird final : public DatabaseGenerator {
 public:
  explicit GenIdFirebird(Connection& connection) : DatabaseGenerator(connection) {}

  std::int64_t NextValue(int increment) override;
  std::int64_t CurrentValue() override;
  GenIdFirebird& ByName(const std::string& name) override;
  GenIdFirebird& ByTable(const std::string& table) override;
  GenIdFirebird& ByColumn(const std::string& table, const std::string& column) override;
  void SetValue(std::int64_t value) override;
};

}  // namespace db::firebird
