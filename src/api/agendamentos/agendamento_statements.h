// The datasets through which the schedule resource reads and writes schedules; the schedule service is built from
// them, and tests and benchmarks read the same statement texts.
#pragma once

#include "framework/data_set_definition.h"

namespace api {

// One schedule, for read, insert, update and delete: the master of qryHorarios.
const framework::DataSetDefinition& QryCadastro();
// The times of day of the schedule in qryCadastro.
const framework::DataSetDefinition& QryHorarios();
// The schedules of a list, without audit columns and without times.
const framework::DataSetDefinition& QryPesquisa();
// The number of schedules that a list's filters select.
const framework::DataSetDefinition& QryRecordCount();

}  // namespace api
