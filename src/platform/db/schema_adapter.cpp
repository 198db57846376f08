/*
 * Keeps a list of attached datasets and, in each dataset, a pointer back to its adapter; attaching
 * and detaching change both sides, and the pending check, apply and commit run over the list.
 */
#include "platform/db/schema_adapter.h"

#include <algorithm>

#include "platform/db/data_set.h"

namespace db {

// The list does not own the datasets, so those still attached must not be left pointing to a dead
// adapter.
SchemaAdapter::~SchemaAdapter() {
  for (DataSet* data_set : data_sets_)
    data_set->schema_adapter_ = nullptr;
}

void SchemaAdapter::Add(DataSet& data_set) {
  if (data_set.schema_adapter_ == this) return;
  if (data_set.schema_adapter_ != nullptr) data_set.schema_adapter_->Remove(data_set);
  data_set.schema_adapter_ = this;
  data_sets_.push_back(&data_set);
}

void SchemaAdapter::Remove(DataSet& data_set) {
  if (data_set.schema_adapter_ != this) return;
  data_set.schema_adapter_ = nullptr;
  std::erase(data_sets_, &data_set);
}

bool SchemaAdapter::UpdatesPending() const {
  return std::any_of(data_sets_.begin(), data_sets_.end(),
                     [](const DataSet* data_set) { return data_set->UpdatesPending(); });
}

int SchemaAdapter::ApplyUpdates(int max_errors) {
  const int errors = DataSet::ApplyTogether(data_sets_, max_errors);
  if (after_apply_) after_apply_(*this, errors);
  return errors;
}

void SchemaAdapter::CommitUpdates() {
  for (DataSet* data_set : data_sets_)
    data_set->CommitUpdates();
}

}  // namespace db
