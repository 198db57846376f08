/*
 * Turns a dataset definition into a prepared query and checks it against what the database
 * returns. The statement's lines are joined first, then the query is prepared, and only then are
 * its fields compared and flagged, one definition at a time.
 */
#include "framework/data_set_definition.h"

#include <stdexcept>
#include <string_view>

#include "platform/db/database_error.h"
#include "platform/db/field.h"

namespace framework {

std::string StatementText(const DataSetDefinition& definition) {
  std::string text;
  // A break goes in only once there is text: "select a", "from t" gives two lines, while empty
  // lines at the start add none.
  for (const std::string& line : definition.sql)
    text += (text.empty() ? "" : "\n") + line;
  return text;
}

void ApplyDefinition(const DataSetDefinition& definition, db::Query& query) {
  query.SetName(definition.name);
  query.SetUpdateTableName(definition.update_table);
  query.Sql().SetText(StatementText(definition));
  query.Prepare();
  // Fields the statement yields beyond the defined ones keep their flags. A mismatch stops the
  // loop with the earlier fields already flagged.
  for (const FieldDefinition& wanted : definition.fields) {
    db::Field* field = query.FindField(wanted.name);
    if (field == nullptr) {
      throw db::DatabaseError(db::ErrorKind::kOther,
                              definition.name + ": the statement has no field \"" + wanted.name + "\"");
    }
    if (field->DataType() != wanted.type) {
      throw db::DatabaseError(db::ErrorKind::kOther, definition.name + ": field \"" + wanted.name + "\" is " +
                                                         std::string(field->DataTypeName()) + ", not " +
                                                         std::string(db::FieldTypeName(wanted.type)));
    }
    // Size 0 skips the check; a defined 60 against a field of 50 raises.
    if (wanted.size > 0 && field->Size() != wanted.size) {
      throw db::DatabaseError(db::ErrorKind::kOther, definition.name + ": field \"" + wanted.name + "\" holds " +
                                                         std::to_string(field->Size()) + " characters, not " +
                                                         std::to_string(wanted.size));
    }
    field->SetFlag(db::ProviderFlag::kInKey, wanted.key);
    field->SetRequired(wanted.required);
    field->SetReadOnly(wanted.read_only);
    field->SetVisible(wanted.visible);
  }
}

}  // namespace framework
