#include "platform/json/data_set_json.h"

#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/sql_scanner.h"
#include "platform/json/field_json.h"
#include "platform/json/name_case.h"

namespace json {
namespace {

using Json = nlohmann::ordered_json;

const Json* FindMember(const Json& object, std::string_view name) {
  for (const auto& [key, value] : object.items()) {
    if (db::NamesEqual(key, name)) return &value;
  }
  return nullptr;
}

void RequireObject(const Json& value, const std::string& what) {
  if (!value.is_object()) {
    throw db::DatabaseError(db::ErrorKind::kConversion, what + " must be a JSON object, not " + value.type_name());
  }
}

// Sets the loadable fields of the record being edited or inserted from the members of `object`.
void FillFields(db::DataSet& data_set, const Json& object) {
  for (const auto& [key, value] : object.items()) {
    db::Field* field = data_set.FindField(key);
    if (field == nullptr || field->ReadOnly() || !field->Visible()) continue;
    field->SetValue(JsonToValue(*field, value));
  }
}

void FillDetails(db::DataSet& data_set, const Json& object, bool merge);

void FillRecord(db::DataSet& data_set, const Json& object, bool merge) {
  RequireObject(object, "a record of " + data_set.Name());
  if (merge) {
    data_set.Edit();
  } else if (data_set.State() != db::DataSetState::kInsert) {
    data_set.Append();
  }
  try {
    FillFields(data_set, object);
    data_set.Post();
  } catch (...) {
    data_set.Cancel();
    throw;
  }
  FillDetails(data_set, object, merge);
}

// The detail row that an element names by its key fields; false when it names none.
bool LocateByKey(db::DataSet& detail, const Json& element) {
  std::vector<std::string> names;
  std::vector<db::Value> values;
  for (size_t i = 0; i < detail.FieldCount(); ++i) {
    const db::Field& field = detail.Fields(i);
    if (!field.HasFlag(db::ProviderFlag::kInKey)) continue;
    const Json* member = FindMember(element, field.FieldName());
    if (member == nullptr || member->is_null()) return false;
    names.push_back(field.FieldName());
    values.push_back(JsonToValue(field, *member));
  }
  return !names.empty() && detail.Locate(names, values);
}

void FillDetails(db::DataSet& data_set, const Json& object, bool merge) {
  for (db::DataSet* detail : data_set.Details()) {
    const Json* array = FindMember(object, DetailMemberName(*detail));
    if (array == nullptr || array->is_null()) continue;
    if (!array->is_array()) {
      throw db::DatabaseError(db::ErrorKind::kConversion,
                              DetailMemberName(*detail) + " must be a JSON array, not " + array->type_name());
    }
    for (const Json& element : *array) {
      RequireObject(element, "a record of " + detail->Name());
      FillRecord(*detail, element, merge && LocateByKey(*detail, element));
    }
  }
}

}  // namespace

std::string DetailMemberName(const db::DataSet& detail) {
  std::string_view name = detail.Name();
  if (name.size() > 3 && db::NamesEqual(name.substr(0, 3), "qry")) name.remove_prefix(3);
  return MemberName(name);
}

Json ToJsonObject(db::DataSet& data_set) {
  Json object = Json::object();
  if (data_set.State() == db::DataSetState::kInactive ||
      (data_set.IsEmpty() && data_set.State() != db::DataSetState::kInsert)) {
    return object;
  }
  for (size_t i = 0; i < data_set.FieldCount(); ++i) {
    const db::Field& field = data_set.Fields(i);
    if (!field.Visible()) continue;
    if (auto value = FieldToJson(field)) object[MemberName(field.FieldName())] = std::move(*value);
  }
  for (db::DataSet* detail : data_set.Details()) {
    if (!detail->Active() || detail->IsEmpty()) continue;
    object[DetailMemberName(*detail)] = ToJsonArray(*detail);
  }
  return object;
}

Json ToJsonArray(db::DataSet& data_set) {
  Json array = Json::array();
  const size_t rec_no = data_set.RecNo();
  ForEachJsonObject(data_set, [&array](Json object) {
    array.push_back(std::move(object));
    return true;
  });
  if (data_set.Active()) data_set.SetRecNo(rec_no);
  return array;
}

bool ForEachJsonObject(db::DataSet& data_set, const std::function<bool(Json object)>& each) {
  if (!data_set.Active()) return true;
  for (data_set.First(); !data_set.Eof(); data_set.Next()) {
    if (!each(ToJsonObject(data_set))) return false;
  }
  return true;
}

void LoadFromJsonObject(db::DataSet& data_set, const Json& object) {
  FillRecord(data_set, object, false);
}

void MergeFromJsonObject(db::DataSet& data_set, const Json& object) {
  FillRecord(data_set, object, true);
}

}  // namespace json
