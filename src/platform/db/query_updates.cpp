// Writing a query's cached updates: one INSERT, UPDATE or DELETE per row on the query's connection, run by a
// query of its own so the statements are prepared once per attachment and reused.
#include <string>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/update_command.h"

namespace db {
namespace {

std::string TableOf(Query& query, const Dialect& dialect) {
  if (!query.UpdateTableName().empty()) return CatalogueName(query.UpdateTableName(), dialect);
  std::string first;
  for (size_t i = 0; i < query.FieldCount(); ++i) {
    const Field& field = query.Fields(i);
    if (field.OriginTable().empty()) continue;
    if (field.HasFlag(ProviderFlag::kInKey)) return field.OriginTable();
    if (first.empty()) first = field.OriginTable();
  }
  if (first.empty()) throw DatabaseError(ErrorKind::kOther, "the query has no table to write its updates to");
  return first;
}

}  // namespace

void Query::WriteRow(UpdateRequest request) {
  const std::string table = TableOf(*this, RequireConnection().SqlDialect());
  UpdateCommand command = BuildUpdateCommand(*this, table, request, RequireConnection().SqlDialect());
  if (command.sql.empty()) return;
  if (!writer_) writer_ = std::make_unique<Query>(connection_);
  Query& writer = *writer_;
  // Rows of one kind share their statement: it is analysed once, not once per row.
  if (writer.Sql().Text() != command.sql) writer.Sql().SetText(command.sql);
  for (size_t i = 0; i < command.params.size(); ++i)
    writer.ParamByName(ParamName(i)).SetValue(std::move(command.params[i]));
  const std::int64_t rows = writer.ExecSQL();
  if (rows != 1) {
    throw DatabaseError(ErrorKind::kOther, "the row was not written to " + table + ": the statement changed " +
                                               std::to_string(rows) + " rows instead of 1");
  }
  for (size_t i = 0; i < command.returned.size(); ++i)
    SetAppliedValue(command.returned[i], writer.Fields(i).GetValue());
  writer.Close();
}

}  // namespace db
