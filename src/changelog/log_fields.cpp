#include "changelog/log_fields.h"

#include "platform/text/text.h"

namespace changelog {

bool IsIgnoredField(const db::Field& field, const std::vector<std::string>& ignored_fields) {
  if (field.DataType() == db::FieldType::kBlob) return true;
  // Calculated and lookup fields are worked out when rows are read and never written; the data-access layer has
  // none, and what comes closest is a column the statement computes: it has no origin, belongs to no table and
  // says nothing about what changed in one.
  if (field.Origin().empty()) return true;
  for (const std::string& part : ignored_fields) {
    if (text::ContainsIgnoreCase(field.FieldName(), part)) return true;
  }
  return !field.HasFlag(db::ProviderFlag::kInUpdate) && !field.HasFlag(db::ProviderFlag::kInWhere) &&
         !field.HasFlag(db::ProviderFlag::kInKey);
}

bool IsTextArea(std::string_view field_name) {
  const std::string name = text::ToLower(field_name);
  return name == "json_ras" || name == "texto_ftr";
}

bool HasChanges(ActionLog action, const db::DataSet& data_set, const std::vector<std::string>& ignored_fields) {
  if (action != ActionLog::kUpdate) return true;
  for (size_t i = 0; i < data_set.FieldCount(); ++i) {
    const db::Field& field = data_set.Fields(i);
    if (!IsIgnoredField(field, ignored_fields) && field.GetValue() != field.OldValue()) return true;
  }
  return false;
}

}  // namespace changelog
