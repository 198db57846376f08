// Applies the cached updates of several datasets (a master and its details) together: one transaction (the
// connection's own when the caller has one), masters before details, one error limit for all, so that new detail
// rows are written with the key the database gave their new master.
#pragma once

#include <functional>
#include <vector>

namespace db {

class DataSet;

class SchemaAdapter {
 public:
  // Called when an apply has ended, with the number of rows that failed.
  using AfterApplyHook = std::function<void(SchemaAdapter&, int errors)>;

  SchemaAdapter() = default;
  ~SchemaAdapter();
  SchemaAdapter(const SchemaAdapter&) = delete;
  SchemaAdapter& operator=(const SchemaAdapter&) = delete;

  // Attaches a dataset (leaving the adapter it had); a dataset attached twice is kept once.
  void Add(DataSet& data_set);
  void Remove(DataSet& data_set);
  // The attached datasets, in the order they were attached.
  const std::vector<DataSet*>& DataSets() const { return data_sets_; }

  bool UpdatesPending() const;
  // As DataSet::ApplyUpdates, over every attached dataset; answers the number of rows that failed.
  int ApplyUpdates(int max_errors = -1);
  void CommitUpdates();
  void SetAfterApplyUpdates(AfterApplyHook hook) { after_apply_ = std::move(hook); }
  const AfterApplyHook& AfterApplyUpdates() const { return after_apply_; }

 private:
  friend class DataSet;

  std::vector<DataSet*> data_sets_;
  AfterApplyHook after_apply_;
};

}  // namespace db
