// The read-only service of the scheduler's history: the list of executions with the query language of every list
// (filters, ordering, paging and the records count), of all schedules or of one, and one execution by its key.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/service_base_cadastro.h"

namespace api {

class ServiceExecucao : public framework::ServiceBaseCadastro {
 public:
  ServiceExecucao(Key key, const data::ConnectionFactory& factory);

  // The request's ordering first, then newest first (slot, then key), so that pages of rows that tie on the
  // request's terms stay apart.
  db::Query& ListAll(const std::map<std::string, std::string>& params, bool open_data_set) override;
  // ListAll of the executions of schedule `id_age`, a whole number, whatever the request's filters say.
  db::Query& ListOfSchedule(std::int64_t id_age, const std::map<std::string, std::string>& params);

 private:
  // Applies the request's conditions, counts the cheapest way (`schedule`: as for ChooseCount) and orders by the
  // request's terms, then `newest`; opens nothing.
  void List(const std::map<std::string, std::string>& params, const std::string& schedule, const char* newest);
};

}  // namespace api
