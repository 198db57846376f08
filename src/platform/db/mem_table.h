// A dataset whose rows live only in memory: columns defined by code, rows added and changed with the editing
// operations of DataSet. Applying its updates runs the hooks and writes nowhere; CommitUpdates forgets the
// changes as for any dataset.
#pragma once

#include <vector>

#include "platform/db/data_set.h"

namespace db {

class MemTable : public DataSet {
 public:
  // Replaces the columns (what a field keeps by name is as in DataSet); closes the table.
  void SetFieldDefs(std::vector<FieldDef> defs);
  // Opens the table with no rows.
  void Open();
  // Removes every row, pending changes included; the table stays open.
  void EmptyDataSet();

 protected:
  void WriteRow(UpdateRequest) override {}
};

}  // namespace db
