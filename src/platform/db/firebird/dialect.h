// Internal: Firebird's SQL for the fetch window, the catalogue and the generators.
#pragma once

#include "platform/db/engine.h"

namespace db::firebird {

// Each method builds SQL text or a name and the class adds no field, so SqlDialect can hand one
// static instance to its callers. In FetchWindow a count of zero or less adds no clause: (20, 10)
// gives offset 20 rows, then fetch next 10 rows only.
class Dialect final : public db::Dialect {
 public:
  std::string FetchWindow(std::int64_t skip_rows, std::int64_t max_rows) const override;
  std::string GeneratedColumnsSql() const override;
  std::string TableCountSql(const std::vector<std::string>& tables) const override;
  std::string NextValueSql(std::string_view generator, std::int64_t increment) const override;
  std::string CurrentValueSql(std::string_view generator) const override;
  std::string SetValueSql(std::string_view generator, std::int64_t value) const override;
  std::string FieldTypeSql() const override;
  std::string CatalogueName(std::string_view unquoted) const override;
};

}  // namespace db::firebird
