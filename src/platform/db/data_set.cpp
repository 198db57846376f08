/*
 * Keeps a dataset's rows in memory and moves a cursor over those that the change filter and the
 * master link let through. rows_ owns every row, while view_ holds plain pointers to the shown
 * ones and current_ indexes view_, so whatever removes rows must also rebuild or reset view_.
 * Navigation first settles a pending edit through CheckBrowseMode, then fetches rows if it needs
 * them and ends in Scrolled, which makes each detail dataset rebuild its own view from the
 * master's new row. Field objects store no values; they read and write through the dataset's
 * current row.
 */
#include "platform/db/data_set.h"

#include <algorithm>
#include <string>

#include "platform/db/field_value.h"
#include "platform/db/schema_adapter.h"
#include "platform/db/sql_scanner.h"

namespace db {

void Field::SetFlag(ProviderFlag flag, bool on) {
  if (on) {
    def_.flags |= static_cast<unsigned>(flag);
  } else {
    def_.flags &= ~static_cast<unsigned>(flag);
  }
}

const Value& Field::GetValue() const {
  return owner_.CurrentValue(index_);
}

const Value& Field::OldValue() const {
  return owner_.OldValue(index_);
}

void Field::SetValue(const Value& value) {
  owner_.SetFieldValue(index_, value);
}

// Both ends of every link are undone here, because masters, details and the schema adapter refer
// to each other by plain pointers.
DataSet::~DataSet() {
  if (master_ != nullptr) std::erase(master_->details_, this);
  for (DataSet* detail : details_)
    detail->master_ = nullptr;
  if (schema_adapter_ != nullptr) std::erase(schema_adapter_->data_sets_, this);
}

DataSetState DataSet::State() const {
  return active_ ? editing_ : DataSetState::kInactive;
}

// The field objects survive, so a later DefineFields can still carry their settings over by name.
void DataSet::Close() {
  ClearRows();
  active_ = false;
}

void DataSet::First() {
  CheckBrowseMode();
  SetPosition(0);
}

void DataSet::Next() {
  if (!active_ || eof_) return;
  CheckBrowseMode();
  if (current_ + 1 >= view_.size()) {
    // Memory stays bounded by dropping rows before the fetch; `shown` is taken afterwards because
    // the view has just shrunk to one row.
    if (Unidirectional()) DropRowsBeforeCurrent();
    const size_t shown = view_.size();
    // A batch may hold only rows that the filter or the master link hides, so fetching goes on
    // until the view grows or the source ends.
    while (view_.size() == shown && FetchMore()) {
    }
    if (view_.size() == shown) {
      // The cursor stays on the last row: with three rows and current_ at 2, Eof turns true while
      // RecNo remains 3.
      eof_ = true;
      return;
    }
  }
  ++current_;
  bof_ = false;
  Scrolled();
}

void DataSet::Prior() {
  if (!active_) return;
  CheckBrowseMode();
  // Stepping back from the second row to the first leaves Bof false; it takes one more Prior to
  // set it.
  if (current_ == 0) {
    bof_ = true;
    return;
  }
  --current_;
  eof_ = false;
  Scrolled();
}

void DataSet::Last() {
  CheckBrowseMode();
  FetchAll();
  SetPosition(view_.empty() ? 0 : view_.size() - 1);
  bof_ = view_.size() <= 1;
  eof_ = true;
}

void DataSet::SetRecNo(size_t rec_no) {
  CheckBrowseMode();
  // With three rows, 5 becomes index 2. With no rows the subtraction wraps around, which is
  // harmless because SetPosition uses 0 for an empty view.
  SetPosition(rec_no == 0 ? 0 : std::min(rec_no, view_.size()) - 1);
}

bool DataSet::Locate(const std::vector<std::string>& field_names, const std::vector<Value>& values) {
  if (field_names.size() != values.size()) {
    throw DatabaseError(ErrorKind::kOther, "Locate needs one value per field");
  }
  CheckBrowseMode();
  FetchAll();
  const std::vector<size_t> fields = FieldIndexes(field_names);
  for (size_t index = 0; index < view_.size(); ++index) {
    const Row& row = *view_[index];
    bool same = true;
    for (size_t i = 0; i < fields.size() && same; ++i)
      same = SameKey(row.values[fields[i]], ToFieldType(fields_[fields[i]]->Def(), values[i]));
    if (same) {
      SetPosition(index);
      return true;
    }
  }
  return false;
}

Field* DataSet::FindField(std::string_view name) {
  for (const auto& field : fields_) {
    if (NamesEqual(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

Field& DataSet::FieldByName(std::string_view name) {
  if (Field* field = FindField(name)) return *field;
  throw DatabaseError(ErrorKind::kOther, "field \"" + std::string(name) + "\" not found");
}

void DataSet::DefineFields(std::vector<FieldDef> defs) {
  std::vector<std::unique_ptr<Field>> fields;
  fields.reserve(defs.size());
  for (FieldDef& def : defs) {
    // The old fields stay in fields_ until the loop ends, since this lookup needs them. Replacing
    // them destroys the old Field objects, so pointers obtained earlier become invalid.
    if (const Field* previous = FindField(def.name)) {
      def.flags = previous->Def().flags;
      def.read_only = previous->Def().read_only;
      def.required = previous->Def().required;
      def.visible = previous->Def().visible;
    }
    fields.push_back(std::make_unique<Field>(*this, fields.size(), std::move(def)));
  }
  fields_ = std::move(fields);
}

void DataSet::ClearRows() {
  // The state is reset directly, not through CheckBrowseMode, so a pending edit is discarded
  // instead of posted.
  editing_ = DataSetState::kBrowse;
  buffer_.clear();
  rows_.clear();
  view_.clear();
  current_ = 0;
  eof_ = bof_ = true;
  for (DataSet* detail : details_) {
    detail->Cancel();
    detail->RebuildView();
    detail->SetPosition(0);
  }
}

void DataSet::AppendRow(std::vector<Value> values) {
  auto row = std::make_unique<Row>();
  row->values = std::move(values);
  if (Shows(*row, CurrentLink())) view_.push_back(row.get());
  rows_.push_back(std::move(row));
}

void DataSet::Activate() {
  // Must precede SetPosition: the details it refreshes show nothing while their master is
  // inactive.
  active_ = true;
  RebuildView();
  SetPosition(0);
}

void DataSet::FetchAll() {
  while (FetchMore()) {
  }
}

// The row being applied takes precedence, then the row being edited, whatever the cursor points
// at. In insert state this still gives the row under the cursor, so callers have to handle the new
// row themselves.
const DataSet::Row* DataSet::CurrentRow() const {
  if (applying_ != nullptr) return applying_;
  if (editing_ == DataSetState::kEdit) return edit_row_;
  if (!active_ || current_ >= view_.size()) return nullptr;
  return view_[current_];
}

DataSet::Row* DataSet::CurrentRow() {
  return const_cast<Row*>(static_cast<const DataSet*>(this)->CurrentRow());
}

const Value& DataSet::CurrentValue(size_t field) const {
  static const Value kNull;
  if (!active_) return kNull;
  // Unposted changes are read from the buffer, except during an apply, when the row being written
  // counts.
  if (applying_ == nullptr && editing_ != DataSetState::kBrowse) {
    return field < buffer_.size() ? buffer_[field] : kNull;
  }
  const Row* row = CurrentRow();
  if (row == nullptr || field >= row->values.size()) return kNull;
  return row->values[field];
}

const Value& DataSet::OldValue(size_t field) const {
  static const Value kNull;
  if (!active_ || (applying_ == nullptr && editing_ == DataSetState::kInsert)) return kNull;
  const Row* row = CurrentRow();
  if (row == nullptr || row->status == UpdateStatus::kInserted) return kNull;
  // An unmodified row has no separate old values; its current ones serve as both.
  const std::vector<Value>& values = row->old_values.empty() ? row->values : row->old_values;
  return field < values.size() ? values[field] : kNull;
}

void DataSet::RequireActive() const {
  if (!active_) throw DatabaseError(ErrorKind::kOther, "dataset \"" + name_ + "\" is not open");
}

void DataSet::RequireEditing() const {
  if (!active_ || editing_ == DataSetState::kBrowse) {
    throw DatabaseError(ErrorKind::kOther, "dataset \"" + name_ + "\" is not in edit or insert state");
  }
}

UpdateStatus DataSet::GetUpdateStatus() const {
  if (applying_ == nullptr && active_ && editing_ == DataSetState::kInsert) return UpdateStatus::kInserted;
  const Row* row = CurrentRow();
  return row == nullptr ? UpdateStatus::kUnmodified : row->status;
}

const DatabaseError* DataSet::RowError() const {
  const Row* row = CurrentRow();
  return row != nullptr && row->error ? &*row->error : nullptr;
}

bool DataSet::UpdatesPending() const {
  return std::any_of(rows_.begin(), rows_.end(),
                     [](const auto& row) { return row->status != UpdateStatus::kUnmodified; });
}

void DataSet::SetFilterChanges(ChangeFilter filter) {
  CheckBrowseMode();
  filter_ = filter;
  RebuildView();
  SetPosition(0);
}

void DataSet::SetMaster(DataSet* master, std::vector<std::string> master_fields,
                        std::vector<std::string> detail_fields) {
  if (master != nullptr && (master_fields.empty() || master_fields.size() != detail_fields.size())) {
    throw DatabaseError(ErrorKind::kOther, "a master link needs as many master fields as detail fields");
  }
  // Walks up from the proposed master before anything is changed. If B is already a detail of A,
  // making B the master of A reaches A and throws, leaving the links intact. Scrolled relies on
  // this, as its recursion through details would not end in a cycle.
  for (const DataSet* ancestor = master; ancestor != nullptr; ancestor = ancestor->master_) {
    if (ancestor == this) throw DatabaseError(ErrorKind::kOther, "a dataset cannot be its own master");
  }
  if (master_ != nullptr) std::erase(master_->details_, this);
  master_ = master;
  master_fields_ = master != nullptr ? std::move(master_fields) : std::vector<std::string>();
  detail_fields_ = master != nullptr ? std::move(detail_fields) : std::vector<std::string>();
  if (master_ != nullptr) master_->details_.push_back(this);
  RebuildView();
  SetPosition(0);
}

std::vector<size_t> DataSet::FieldIndexes(const std::vector<std::string>& names) {
  std::vector<size_t> indexes;
  indexes.reserve(names.size());
  for (const std::string& name : names)
    indexes.push_back(FieldByName(name).Index());
  return indexes;
}

DataSet::Link DataSet::CurrentLink() const {
  Link link;
  if (master_ == nullptr) return link;
  link.any = false;
  // A master in insert state counts as having a row even when its view is empty; its values then
  // come from the edit buffer.
  if (!master_->active_ || (master_->CurrentRow() == nullptr && master_->editing_ != DataSetState::kInsert)) {
    link.none = true;
    return link;
  }
  link.fields = const_cast<DataSet*>(this)->FieldIndexes(detail_fields_);
  for (size_t index : master_->FieldIndexes(master_fields_))
    link.values.push_back(master_->CurrentValue(index));
  return link;
}

bool DataSet::Shows(const Row& row, const Link& link) const {
  bool shown = false;
  switch (row.status) {
    case UpdateStatus::kUnmodified:
      shown = filter_.unmodified;
      break;
    case UpdateStatus::kModified:
      shown = filter_.modified;
      break;
    case UpdateStatus::kInserted:
      shown = filter_.inserted;
      break;
    case UpdateStatus::kDeleted:
      shown = filter_.deleted;
      break;
  }
  // A row whose status is filtered out still shows if it has an error and has_errors is set, but
  // it must match the master link as well.
  if (!shown && !(filter_.has_errors && row.error)) return false;
  if (link.any) return true;
  if (link.none) return false;
  for (size_t i = 0; i < link.fields.size(); ++i) {
    if (!SameKey(row.values[link.fields[i]], link.values[i])) return false;
  }
  return true;
}

void DataSet::RebuildView() {
  // Used only for comparison, never read through, because CommitUpdates destroys deleted rows
  // before calling this.
  const Row* before = current_ < view_.size() ? view_[current_] : nullptr;
  view_.clear();
  // FieldIndexes throws on unknown names, so an empty dataset skips the link; it may be linked
  // before its fields are defined.
  const Link link = rows_.empty() ? Link{} : CurrentLink();
  for (const auto& row : rows_) {
    if (Shows(*row, link)) view_.push_back(row.get());
  }
  const auto kept = std::find(view_.begin(), view_.end(), before);
  // If the current row has gone, the index is kept but clamped: from index 3 with three rows left,
  // it becomes 2.
  current_ = kept != view_.end() ? static_cast<size_t>(kept - view_.begin())
                                 : std::min(current_, view_.empty() ? 0 : view_.size() - 1);
  eof_ = bof_ = view_.empty();
}

// Needs a non-empty view. Next calls it only on the last row shown, so no shown row after the
// cursor is lost.
void DataSet::DropRowsBeforeCurrent() {
  Row* const current = view_[current_];
  std::erase_if(rows_, [current](const std::unique_ptr<Row>& row) { return row.get() != current; });
  view_.assign(1, current);
  current_ = 0;
}

void DataSet::SetPosition(size_t index) {
  current_ = view_.empty() ? 0 : std::min(index, view_.size() - 1);
  bof_ = current_ == 0;
  eof_ = view_.empty();
  Scrolled();
}

void DataSet::Scrolled() {
  for (DataSet* detail : details_) {
    // A detail's pending edit is posted before its view is rebuilt for the new master row.
    detail->CheckBrowseMode();
    detail->RebuildView();
    detail->SetPosition(0);
  }
}

}  // namespace db
