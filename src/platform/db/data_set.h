// Rows and fields with a current-row cursor, kept in cached updates: what a query shares with memory tables.
//
// Rows are kept once read, so the cursor can move back; RecordCount counts the rows read so far that navigation
// shows. Changes (Append/Edit/Post, Delete) stay in the dataset with their row status and old values until
// ApplyUpdates writes them (a query writes INSERT/UPDATE/DELETE on its connection; a memory table has nowhere to
// write) and CommitUpdates forgets them. Applied rows keep their status until CommitUpdates, so the owner can
// still walk what was inserted or deleted, and can apply again after a rollback.
//
// A detail dataset follows its master: it shows only the rows whose detail fields equal the master's fields in
// the master's current row, a new detail row takes the master's values, and deleting a master row drops its
// detail rows from the cache without writing them (the database removes them with the master, by cascade).
// An inserted row gets provisional negative values in its database-generated integer fields; when the row is
// applied the generated values replace them, in the row and in the detail rows that refer to them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/cached_updates.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/value.h"

namespace db {

class Connection;
class SchemaAdapter;

class DataSet {
 public:
  using Hook = std::function<void(DataSet&)>;
  // Called for each row an apply writes, with the dataset positioned on that row. An exception fails the row
  // (it becomes the row's error) and the row is not written.
  using UpdateRecordHook = std::function<void(DataSet&, UpdateRequest)>;
  // Called when an apply of this dataset alone has ended, with the number of rows that failed.
  using AfterApplyHook = std::function<void(DataSet&, int errors)>;

  DataSet() = default;
  virtual ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // The component name ("qryHorarios"); the serializer names a nested detail after it.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  bool Active() const { return active_; }
  DataSetState State() const;
  // Drops the rows, pending changes included.
  virtual void Close();

  // Navigation over the rows shown, in the style of `for (First(); !Eof(); Next())`: Eof turns true on a move
  // past the last row, or at once when there are no rows; Last reads every remaining row and leaves Eof true.
  // Moving posts a pending edit or insert first.
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return view_.empty(); }
  size_t RecordCount() const { return view_.size(); }
  // 1 for the first row; 0 when there is none.
  size_t RecNo() const { return view_.empty() ? 0 : current_ + 1; }
  // Moves to the row numbered like RecNo (clamped to the rows shown).
  void SetRecNo(size_t rec_no);
  // Moves to the first row shown whose fields hold `values` (integers of any width compare by number); false,
  // and no move, when there is none.
  bool Locate(const std::vector<std::string>& field_names, const std::vector<Value>& values);

  size_t FieldCount() const { return fields_.size(); }
  Field& Fields(size_t index) { return *fields_.at(index); }
  const Field& Fields(size_t index) const { return *fields_.at(index); }
  // Names compare without regard to case.
  Field* FindField(std::string_view name);
  Field& FieldByName(std::string_view name);

  // Editing. Append starts a new row (a detail row takes its master's values, which is posted first); Edit
  // starts changing the current row; Post runs the before-post hook and keeps the row; Cancel drops the edit;
  // Delete removes the current row (an inserted row goes at once, others wait for the apply).
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending edit or insert.
  void CheckBrowseMode();
  // An exception from the hook leaves the dataset in edit or insert state.
  void SetBeforePost(Hook hook) { before_post_ = std::move(hook); }
  // Empty text written to a field is kept as null.
  void SetEmptyStringsAsNull(bool on) { empty_strings_as_null_ = on; }

  // Cached updates of the current row and of the whole dataset.
  UpdateStatus GetUpdateStatus() const;
  // The error that the last apply gave the current row; null when it has none.
  const DatabaseError* RowError() const;
  bool UpdatesPending() const;
  void SetFilterChanges(ChangeFilter filter);
  const ChangeFilter& FilterChanges() const { return filter_; }
  // Writes the pending rows (deletions first, then insertions and updates in row order) inside the connection's
  // transaction, or in one of its own that is committed unless the error limit stopped the apply. A row that
  // fails keeps its error; the apply stops when more than `max_errors` rows failed (-1: never). Answers the
  // number of rows that failed.
  int ApplyUpdates(int max_errors = -1);
  // Forgets the changes: deleted rows go, the others become unmodified with their current values as old ones.
  void CommitUpdates();
  void SetUpdateRecord(UpdateRecordHook hook) { update_record_ = std::move(hook); }
  const UpdateRecordHook& UpdateRecord() const { return update_record_; }
  void SetAfterApplyUpdates(AfterApplyHook hook) { after_apply_ = std::move(hook); }

  // Master-detail: this dataset becomes a detail of `master` (null ends the link), linked by pairs of fields.
  void SetMaster(DataSet* master, std::vector<std::string> master_fields, std::vector<std::string> detail_fields);
  DataSet* Master() const { return master_; }
  const std::vector<std::string>& MasterFields() const { return master_fields_; }
  const std::vector<std::string>& DetailFields() const { return detail_fields_; }
  // The datasets linked to this one as their master, in the order they were linked.
  const std::vector<DataSet*>& Details() const { return details_; }

  // The schema adapter that applies this dataset together with others; null when there is none.
  SchemaAdapter* GetSchemaAdapter() const { return schema_adapter_; }

 protected:
  // Replaces the fields; a field that keeps its name keeps what its owner set on it (flags, read-only, required,
  // visibility).
  void DefineFields(std::vector<FieldDef> defs);
  void ClearRows();
  // A row as read from where the rows live: unmodified.
  void AppendRow(std::vector<Value> row);
  // Activates the dataset on its first row (Eof when there is none).
  void Activate();
  void FetchAll();
  // Reads the next batch of rows into the dataset; false when there were no more.
  virtual bool FetchMore() { return false; }
  // Whether Next drops the rows before the current one when it reads the next batch.
  virtual bool Unidirectional() const { return false; }
  // The connection whose transaction an apply runs in; null when the rows live nowhere else.
  virtual Connection* UpdateConnection() { return nullptr; }
  // Writes the row the dataset is positioned on. Values that the database gives back (generated keys,
  // defaults) go into the row through SetAppliedValue. Raises DatabaseError when the row cannot be written.
  virtual void WriteRow(UpdateRequest request) = 0;
  // During WriteRow: a value the database holds for the row being applied.
  void SetAppliedValue(size_t field, Value value);
  // True while the dataset's cached updates are being applied, alone or together with others.
  bool Applying() const { return in_apply_; }

 private:
  friend class Field;
  friend class SchemaAdapter;

  struct Row {
    std::vector<Value> values;
    std::vector<Value> old_values;  // empty while the row is unmodified, and for inserted rows
    UpdateStatus status = UpdateStatus::kUnmodified;
    std::optional<DatabaseError> error;
  };

  const Row* CurrentRow() const;
  Row* CurrentRow();
  const Value& CurrentValue(size_t field) const;
  const Value& OldValue(size_t field) const;
  void SetFieldValue(size_t field, const Value& value);
  void RequireActive() const;
  void RequireEditing() const;

  // The master's values that rows must hold to be shown.
  struct Link {
    bool any = true;    // no master: every row qualifies
    bool none = false;  // the master has no current row: no row qualifies
    std::vector<size_t> fields;
    std::vector<Value> values;
  };
  Link CurrentLink() const;
  bool Shows(const Row& row, const Link& link) const;
  std::vector<size_t> FieldIndexes(const std::vector<std::string>& names);
  // Rebuilds the rows shown, keeping the current row when it is still shown.
  void RebuildView();
  // Keeps the current row alone.
  void DropRowsBeforeCurrent();
  void SetPosition(size_t index);
  // The current row changed (or its values): details follow.
  void Scrolled();
  // Drops every row whose `fields` hold `values`, and their own detail rows, without writing anything.
  void DropRowsOf(const std::vector<size_t>& fields, const std::vector<Value>& values);
  void DropDetailRows(const Row& row);
  void SetDetailValues(const std::vector<size_t>& fields, const std::vector<Value>& from, const std::vector<Value>& to);

  // Applies `data_sets` in one transaction (masters before details); used by ApplyUpdates and SchemaAdapter.
  static int ApplyTogether(std::vector<DataSet*> data_sets, int max_errors);
  // Applies one row; false when it failed (the row keeps the error).
  bool ApplyRow(Row& row, UpdateRequest request);

  std::string name_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<std::unique_ptr<Row>> rows_;
  std::vector<Row*> view_;  // the rows navigation shows, in row order
  size_t current_ = 0;
  bool active_ = false;
  bool eof_ = true;
  bool bof_ = true;

  DataSetState editing_ = DataSetState::kBrowse;  // kEdit or kInsert while a row is being changed
  std::vector<Value> buffer_;                     // the row being changed
  Row* edit_row_ = nullptr;                       // the row being edited
  Row* applying_ = nullptr;                       // the row an apply is writing
  bool in_apply_ = false;                         // ApplyTogether is walking the rows
  std::int64_t next_provisional_key_ = -1;
  bool empty_strings_as_null_ = false;
  ChangeFilter filter_;

  Hook before_post_;
  UpdateRecordHook update_record_;
  AfterApplyHook after_apply_;

  DataSet* master_ = nullptr;
  std::vector<std::string> master_fields_;
  std::vector<std::string> detail_fields_;
  std::vector<DataSet*> details_;
  SchemaAdapter* schema_adapter_ = nullptr;
};

}  // namespace db
