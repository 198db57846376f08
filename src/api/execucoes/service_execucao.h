// The read-only service of the scheduler's history: the list of executions with the query language of every list
// (filters, ordering, paging and the records count), of all schedules or of one, and one execution by its key. It
// holds a list and nothing of the write path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/list_query.h"
#include "framework/rows.h"
#include "framework/service_base.h"

namespace api {

class ServiceExecucao : public framework::ServiceBase {
 public:
  ServiceExecucao(Key key, const data::ConnectionFactory& factory);

  // The executions that `params` select, the request's ordering first, then newest first (slot, then key), so that
  // pages of rows that tie on the request's terms stay apart; to be read once while they are written, with their
  // count. The rows own `service`.
  static framework::Rows List(std::unique_ptr<ServiceExecucao> service,
                              const std::map<std::string, std::string>& params);
  // List of the executions of schedule `id_age`, a whole number, whatever the request's filters say.
  static framework::Rows ListOfSchedule(std::unique_ptr<ServiceExecucao> service, std::int64_t id_age,
                                        const std::map<std::string, std::string>& params);
  // The execution of key `codigo`; no row when there is none. The rows own `service`.
  static framework::Rows Read(std::unique_ptr<ServiceExecucao> service, const std::string& codigo);

 private:
  // Applies the request's conditions, counts the cheapest way (`schedule`: as for ChooseCount) and orders by the
  // request's terms, then `newest`; opens nothing.
  void Prepare(const std::map<std::string, std::string>& params, const std::string& schedule, const char* newest);
  static framework::Rows Stream(std::unique_ptr<ServiceExecucao> service);

  framework::ListQuery list_query_{*this};
};

}  // namespace api
