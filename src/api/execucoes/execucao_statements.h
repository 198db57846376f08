// The datasets through which the execution resource reads the history of the scheduler: the rows of
// AGENDAMENTO_EXE, each with the text of its run-log row, on the statements of data::ExecutionStore.
#pragma once

#include <string>

#include "framework/data_set_definition.h"
#include "platform/db/query.h"

namespace api {

// One execution by its key.
const framework::DataSetDefinition& QryExecucao();
// The executions of a list; its "filters" and "sort" macros take the request's conditions and ordering.
const framework::DataSetDefinition& QryExecucoes();
// The number of executions that a list's filters select; its "log" macro joins the run log (see ChooseCount).
const framework::DataSetDefinition& QryExecucoesCount();
// The number of executions of every schedule, or of those its "filters" macro names (a condition on tot.id_age_tot),
// from the schedules' totals (AGENDAMENTO_TOTAL), without reading the executions.
const framework::DataSetDefinition& QryExecucoesTotal();
// Makes `count`, QryExecucoesCount with the list's conditions set, count the cheapest way. When its text is still
// `unfiltered` (its text before the request's conditions), the request selects every execution of the schedules that
// `schedule` names (a condition for QryExecucoesTotal's "filters", empty for all): the totals give their number,
// however long the history. Otherwise it counts the executions, joining the run log only when a condition names a
// column of it: counting ten thousand executions reads three times the pages with the join as without.
void ChooseCount(db::Query& count, const std::string& unfiltered, const std::string& schedule);
}  // namespace api
