// Internal: the INSERT, UPDATE or DELETE that writes one cached row into its update table. Fields belong to the
// table by their origin; the row is found by its key fields (or, without any, by every field marked for the
// WHERE) with the values it was read with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/cached_updates.h"
#include "platform/db/value.h"

namespace db {

class DataSet;
class Dialect;

struct UpdateCommand {
  std::string sql;               // empty when there is nothing to write (an update that changed nothing)
  std::vector<Value> params;     // the values of :P1, :P2, ... in order
  std::vector<size_t> returned;  // for an insert: the dataset field that each RETURNING column goes to
};

// The name of the parameter that carries params[index].
std::string ParamName(size_t index);

// `table` is the name as the catalogue spells it (as field origins carry it); names are written in the statement
// as `dialect` quotes them.
UpdateCommand BuildUpdateCommand(DataSet& data_set, const std::string& table, UpdateRequest request,
                                 const Dialect& dialect);

// A table name as written in code ("agendamento", or "\"Mixed\"" quoted) as the catalogue of `dialect`'s engine
// spells it. Raises DatabaseError when it is not a plain or quoted identifier.
std::string CatalogueName(std::string_view name, const Dialect& dialect);

}  // namespace db
