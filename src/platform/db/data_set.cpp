#include "platform/db/data_set.h"

#include <string>

#include "platform/db/database_error.h"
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

void DataSet::Close() {
  ClearRows();
  active_ = false;
}

void DataSet::First() {
  current_ = 0;
  bof_ = true;
  eof_ = rows_.empty();
}

void DataSet::Next() {
  if (!active_ || eof_) return;
  if (current_ + 1 >= rows_.size() && !FetchMore()) {
    eof_ = true;
    return;
  }
  ++current_;
  bof_ = false;
}

void DataSet::Last() {
  FetchAll();
  current_ = rows_.empty() ? 0 : rows_.size() - 1;
  bof_ = rows_.size() <= 1;
  eof_ = true;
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
  rows_.clear();
  current_ = 0;
  eof_ = bof_ = true;
}

void DataSet::Activate() {
  active_ = true;
  First();
}

void DataSet::FetchAll() {
  while (FetchMore()) {
  }
}

const Value& DataSet::CurrentValue(size_t field) const {
  static const Value kNull;
  if (!active_ || current_ >= rows_.size() || field >= rows_[current_].size()) return kNull;
  return rows_[current_][field];
}

}  // namespace db
