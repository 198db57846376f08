// What cached updates track per row, and the names of the requests that apply them.
#pragma once

namespace db {

enum class DataSetState {
  kInactive,
  kBrowse,
  kEdit,    // the current row is being changed; Post keeps the change, Cancel drops it
  kInsert,  // a new row is being filled; Post adds it, Cancel drops it
};

// What a row holds compared with the database, until CommitUpdates makes every row unmodified.
enum class UpdateStatus { kUnmodified, kModified, kInserted, kDeleted };

// What an apply does with a row.
enum class UpdateRequest { kInsert, kUpdate, kDelete };

// Which rows navigation shows. A row is shown when its status is selected, or when it failed in the last apply
// and has_errors is set. The default shows every row that is not deleted.
struct ChangeFilter {
  bool unmodified = true;
  bool modified = true;
  bool inserted = true;
  bool deleted = false;
  bool has_errors = false;

  friend bool operator==(const ChangeFilter&, const ChangeFilter&) = default;
};

}  // namespace db
