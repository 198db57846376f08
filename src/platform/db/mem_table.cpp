/*
 * Closes the table before its columns are replaced, and empties it on opening, which fails without
 * any fields.
 */
#include "platform/db/mem_table.h"

namespace db {

void MemTable::SetFieldDefs(std::vector<FieldDef> defs) {
  Close();
  DefineFields(std::move(defs));
}

void MemTable::Open() {
  if (FieldCount() == 0) throw DatabaseError(ErrorKind::kOther, "memory table \"" + Name() + "\" has no fields");
  ClearRows();
  Activate();
}

void MemTable::EmptyDataSet() {
  ClearRows();
  Activate();
}

}  // namespace db
