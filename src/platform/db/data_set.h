// Rows and fields with a current-row cursor: the part that a query shares with other kinds of datasets. Rows are
// kept once read, so the cursor can move back; RecordCount counts the rows read so far.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/field.h"
#include "platform/db/value.h"

namespace db {

class DataSet {
 public:
  DataSet() = default;
  virtual ~DataSet() = default;
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  bool Active() const { return active_; }
  virtual void Close();

  // Navigation in the style of `for (First(); !Eof(); Next())`: Eof turns true on a move past the last row, or
  // at once when there are no rows; Last reads every remaining row and leaves Eof true.
  void First();
  void Next();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  // Rows read so far.
  size_t RecordCount() const { return rows_.size(); }
  // 1 for the first row; 0 when there is none.
  size_t RecNo() const { return rows_.empty() ? 0 : current_ + 1; }

  size_t FieldCount() const { return fields_.size(); }
  Field& Fields(size_t index) { return *fields_.at(index); }
  const Field& Fields(size_t index) const { return *fields_.at(index); }
  // Names compare without regard to case.
  Field* FindField(std::string_view name);
  Field& FieldByName(std::string_view name);

 protected:
  // Replaces the fields; a field that keeps its name keeps what its owner set on it (flags, read-only, required,
  // visibility).
  void DefineFields(std::vector<FieldDef> defs);
  void ClearRows();
  void AppendRow(std::vector<Value> row) { rows_.push_back(std::move(row)); }
  // Activates the dataset on its first row (Eof when there is none).
  void Activate();
  void FetchAll();
  // Reads the next batch of rows into the dataset; false when there were no more.
  virtual bool FetchMore() { return false; }

 private:
  friend class Field;
  const Value& CurrentValue(size_t field) const;

  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<std::vector<Value>> rows_;
  size_t current_ = 0;
  bool active_ = false;
  bool eof_ = true;
  bool bof_ = true;
};

}  // namespace db
