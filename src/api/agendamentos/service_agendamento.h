// The registration service of schedules: the register, list and count queries of the schedule definitions, the
// times of a schedule as the register's detail, and one schema adapter that writes both together. Writes are
// checked before anything is stored: the members' types and lengths, the number of times, the callback URL and
// the verb, on the row as it will be written (a partial update is checked with the values it keeps).
#pragma once

#include <cstddef>
#include <optional>

#include "framework/service_base_cadastro.h"
#include "platform/clock/weekly_runs.h"
#include "platform/db/query.h"
#include "platform/db/schema_adapter.h"

namespace api {

class ServiceAgendamento : public framework::ServiceBaseCadastro {
 public:
  // One time of day per minute of a day; the same time may be given more than once.
  static constexpr std::size_t kMaxHorarios = 1440;

  ServiceAgendamento(Key key, const data::ConnectionFactory& factory);

  using ServiceBaseCadastro::Append;
  response::Response Append(const nlohmann::ordered_json& object, const Callback& callback = {}) override;
  response::Response Update(const nlohmann::ordered_json& object) override;
  response::Response ValidateRequiredFields(db::Query& query) override;

  // The weekdays and times of day of the schedule that GetById read with its times; nothing for one that the
  // scheduler does not run (a status other than 1).
  std::optional<clocks::WeeklyTimes> ActiveWeek();

 private:
  db::Query qry_horarios_;
  db::SchemaAdapter fd_schema_adapter_;
};

}  // namespace api
