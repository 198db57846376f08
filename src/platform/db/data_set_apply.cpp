// Applying cached updates: one dataset, or several together for a schema adapter, in one transaction.
#include <algorithm>
#include <exception>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/data_set.h"
#include "platform/db/field_value.h"

namespace db {
namespace {

size_t Depth(const DataSet& data_set) {
  size_t depth = 0;
  for (const DataSet* master = data_set.Master(); master != nullptr; master = master->Master())
    ++depth;
  return depth;
}

// Ends a transaction that failed to commit; the commit's error is what the caller needs to see.
void RollbackQuietly(Connection& connection) {
  if (!connection.InTransaction()) return;
  try {
    connection.Rollback();
  } catch (const DatabaseError&) {
  }
}

}  // namespace

int DataSet::ApplyUpdates(int max_errors) {
  const int errors = ApplyTogether({this}, max_errors);
  if (after_apply_) after_apply_(*this, errors);
  return errors;
}

void DataSet::CommitUpdates() {
  CheckBrowseMode();
  std::erase_if(rows_, [](const auto& row) { return row->status == UpdateStatus::kDeleted; });
  for (const auto& row : rows_) {
    row->status = UpdateStatus::kUnmodified;
    row->old_values.clear();
    row->error.reset();
  }
  RebuildView();
  SetPosition(current_);
}

int DataSet::ApplyTogether(std::vector<DataSet*> data_sets, int max_errors) {
  // Masters first, so that a new master row has its key before the detail rows that refer to it are written.
  std::stable_sort(data_sets.begin(), data_sets.end(),
                   [](const DataSet* a, const DataSet* b) { return Depth(*a) < Depth(*b); });
  // While the rows are walked they stay, also when the connection is lost under a row and lets go of its queries.
  struct InApply {
    const std::vector<DataSet*>& data_sets;
    ~InApply() {
      for (DataSet* data_set : data_sets)
        data_set->in_apply_ = false;
    }
  } in_apply{data_sets};
  Connection* connection = nullptr;
  for (DataSet* data_set : data_sets) {
    data_set->in_apply_ = true;
    data_set->CheckBrowseMode();
    for (const auto& row : data_set->rows_)
      row->error.reset();
    if (connection == nullptr) connection = data_set->UpdateConnection();
  }
  const bool own_transaction = connection != nullptr && !connection->InTransaction();
  if (own_transaction) connection->StartTransaction();

  int errors = 0;
  const auto stopped = [&] { return max_errors >= 0 && errors > max_errors; };
  const auto apply = [&](DataSet& data_set, UpdateStatus status, UpdateRequest request) {
    // Indexes, not iterators: a hook may read the dataset, and rows are never added or removed while applying.
    for (size_t i = 0; i < data_set.rows_.size() && !stopped(); ++i) {
      Row& row = *data_set.rows_[i];
      if (row.status == status && !data_set.ApplyRow(row, request)) ++errors;
    }
  };
  try {
    // Deletions go first and from the details up, so that a key or unique value freed by a deleted row can be
    // taken by a new one.
    for (auto it = data_sets.rbegin(); it != data_sets.rend(); ++it)
      apply(**it, UpdateStatus::kDeleted, UpdateRequest::kDelete);
    for (DataSet* data_set : data_sets) {
      apply(*data_set, UpdateStatus::kInserted, UpdateRequest::kInsert);
      apply(*data_set, UpdateStatus::kModified, UpdateRequest::kUpdate);
    }
  } catch (...) {
    if (own_transaction) RollbackQuietly(*connection);
    throw;
  }

  if (own_transaction) {
    if (stopped()) {
      connection->Rollback();
    } else {
      try {
        connection->Commit();
      } catch (...) {
        RollbackQuietly(*connection);
        throw;
      }
    }
  }
  for (DataSet* data_set : data_sets) {
    data_set->RebuildView();
    data_set->SetPosition(data_set->current_);
  }
  return errors;
}

bool DataSet::ApplyRow(Row& row, UpdateRequest request) {
  // What each detail links on, to carry a key that the database generates over to the detail rows.
  std::vector<std::vector<size_t>> links;
  std::vector<std::vector<Value>> before;
  for (DataSet* detail : details_) {
    links.push_back(FieldIndexes(detail->master_fields_));
    before.emplace_back();
    for (size_t index : links.back())
      before.back().push_back(row.values[index]);
  }

  struct Positioned {
    DataSet& data_set;
    ~Positioned() { data_set.applying_ = nullptr; }
  } positioned{*this};
  applying_ = &row;
  try {
    if (update_record_) update_record_(*this, request);
    WriteRow(request);
  } catch (const DatabaseError& error) {
    row.error = error;
    return false;
  } catch (const std::exception& error) {
    row.error = DatabaseError(ErrorKind::kOther, error.what());
    return false;
  }

  for (size_t d = 0; d < details_.size(); ++d) {
    std::vector<Value> after;
    for (size_t index : links[d])
      after.push_back(row.values[index]);
    if (after != before[d] && !details_[d]->rows_.empty()) {
      details_[d]->SetDetailValues(details_[d]->FieldIndexes(details_[d]->detail_fields_), before[d], after);
    }
  }
  return true;
}

void DataSet::SetDetailValues(const std::vector<size_t>& fields, const std::vector<Value>& from,
                              const std::vector<Value>& to) {
  for (const auto& row : rows_) {
    bool linked = true;
    for (size_t i = 0; i < fields.size() && linked; ++i)
      linked = SameKey(row->values[fields[i]], from[i]);
    if (!linked) continue;
    for (size_t i = 0; i < fields.size(); ++i)
      row->values[fields[i]] = ToFieldType(fields_[fields[i]]->Def(), to[i]);
  }
}

}  // namespace db
