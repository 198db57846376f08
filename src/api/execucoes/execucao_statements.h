// The datasets through which the execution resource reads the history of the scheduler: the rows of
// AGENDAMENTO_EXE, each with the text of its run-log row. Only read: the scheduler is the one writer of the table.
#pragma once

#include "framework/data_set_definition.h"
#include "platform/db/query.h"

namespace api {

// One execution by its key.
const framework::DataSetDefinition& QryExecucao();
// The executions of a list; its "filters" and "sort" macros take the request's conditions and ordering.
const framework::DataSetDefinition& QryExecucoes();
// The number of executions that a list's filters select; its "log" macro joins the run log (see JoinLogForFilters).
const framework::DataSetDefinition& QryExecucoesCount();
// Joins the run log into the count once its filters are set, only when they name a column of it: counting ten
// thousand executions reads three times the pages with the join as without.
void JoinLogForFilters(db::Query& count);

}  // namespace api
