// The schedule register with the service's own statements, for tests of the data-access layer and the
// serializer on the real schema: the record query "qryCadastro" with its times "qryHorarios" as a detail, both
// attached to one schema adapter, on a connection of a test's own pooled definition of its database copy.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "platform/db/schema_adapter.h"
#include "support/db_test.h"

namespace support {

class ScheduleDataSets {
 public:
  explicit ScheduleDataSets(db::Connection& connection);

  // Opens the schedule `id` with its times (both empty when there is none); with no id both open empty.
  void OpenById(std::int64_t id);
  void OpenEmpty();

  db::Query cadastro;
  db::Query horarios;
  db::Query pesquisa;  // the list form: no audit columns, no detail
  db::SchemaAdapter adapter;

 private:
  void Open(const std::string& master_condition, const std::string& detail_condition, std::int64_t id);
};

// A test with fresh databases and a connection to its agendamento copy.
class ScheduleDbTest : public DbConnectionsTest {
 protected:
  db::Connection connection_{"Agendamento", manager_};
};

}  // namespace support
