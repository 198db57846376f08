#include "platform/json/data_set_json.h"

#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/sql_scanner.h"
#include "platform/json/field_json.h"
#include "platform/json/name_case.h"

namespace json {
namespace {

using Json = nlohmann::ordered_json;

void RequireObject(const Json& value, const std::string& path) {
  if (!value.is_object()) throw MemberError(path, "O campo " + path + " deve ser um objeto JSON.");
}

// What a member for `field` must hold, in the words of the API's clients.
std::string Expected(const db::Field& field) {
  switch (field.DataType()) {
    case db::FieldType::kSmallint:
      return "um número inteiro entre -32768 e 32767";
    case db::FieldType::kInteger:
      return "um número inteiro entre -2147483648 e 2147483647";
    case db::FieldType::kLargeint:
      return "um número inteiro";
    case db::FieldType::kBoolean:
      return "true ou false";
    case db::FieldType::kSingle:
    case db::FieldType::kFloat:
    case db::FieldType::kCurrency:
    case db::FieldType::kBCD:
    case db::FieldType::kFMTBcd:
      return "um número";
    case db::FieldType::kDate:
      return "uma data no formato aaaa-mm-dd";
    case db::FieldType::kTime:
      return "uma hora entre 00:00:00 e 23:59:59";
    case db::FieldType::kDateTime:
    case db::FieldType::kTimeStamp:
    case db::FieldType::kTimeStampOffset:
      return "uma data e hora no formato aaaa-mm-ddThh:mm:ss";
    default:
      return "um texto";
  }
}

// Sets the loadable fields of the record being edited or inserted from the members of `object`; `prefix` leads
// the member names in messages ("horarios[2]." for the third element of a detail array).
void FillFields(db::DataSet& data_set, const Json& object, const std::string& prefix) {
  for (const auto& [key, value] : object.items()) {
    db::Field* field = data_set.FindField(key);
    if (field == nullptr || field->ReadOnly() || !field->Visible()) continue;
    // One engine ends a text at its first NUL and another keeps it: such a text cannot be stored as it was sent.
    if (value.is_string() && value.get_ref<const std::string&>().find('\0') != std::string::npos) {
      const std::string path = prefix + MemberName(field->FieldName());
      throw MemberError(path, "O campo " + path + " não pode conter o caractere nulo (U+0000).");
    }
    try {
      field->SetValue(JsonToValue(*field, value));
    } catch (const db::DatabaseError& error) {
      if (error.Kind() != db::ErrorKind::kConversion) throw;
      const std::string path = prefix + MemberName(field->FieldName());
      throw MemberError(path, "O campo " + path + " deve ser " + Expected(*field) + ".");
    }
  }
}

void FillDetails(db::DataSet& data_set, const Json& object, bool merge, const std::string& prefix);

void FillRecord(db::DataSet& data_set, const Json& object, bool merge, const std::string& path) {
  RequireObject(object, path.empty() ? std::string("corpo") : path);
  if (merge) {
    data_set.Edit();
  } else if (data_set.State() != db::DataSetState::kInsert) {
    data_set.Append();
  }
  const std::string prefix = path.empty() ? std::string() : path + ".";
  try {
    FillFields(data_set, object, prefix);
    data_set.Post();
  } catch (...) {
    data_set.Cancel();
    throw;
  }
  FillDetails(data_set, object, merge, prefix);
}

// The detail row that an element names by its key fields; false when it names none, also when a key member is no
// value its field could hold.
bool LocateByKey(db::DataSet& detail, const Json& element) {
  std::vector<std::string> names;
  std::vector<db::Value> values;
  try {
    for (size_t i = 0; i < detail.FieldCount(); ++i) {
      const db::Field& field = detail.Fields(i);
      if (!field.HasFlag(db::ProviderFlag::kInKey)) continue;
      const Json* member = FindMember(element, field.FieldName());
      if (member == nullptr || member->is_null()) return false;
      names.push_back(field.FieldName());
      values.push_back(JsonToValue(field, *member));
    }
    return !names.empty() && detail.Locate(names, values);
  } catch (const db::DatabaseError& error) {
    if (error.Kind() != db::ErrorKind::kConversion) throw;
    return false;
  }
}

void FillDetails(db::DataSet& data_set, const Json& object, bool merge, const std::string& prefix) {
  for (db::DataSet* detail : data_set.Details()) {
    const std::string name = DetailMemberName(*detail);
    const Json* array = FindMember(object, name);
    if (array == nullptr || array->is_null()) continue;
    const std::string path = prefix + name;
    if (!array->is_array()) throw MemberError(path, "O campo " + path + " deve ser uma lista de objetos JSON.");
    for (size_t i = 0; i < array->size(); ++i) {
      const Json& element = (*array)[i];
      const std::string element_path = path + "[" + std::to_string(i) + "]";
      RequireObject(element, element_path);
      FillRecord(*detail, element, merge && LocateByKey(*detail, element), element_path);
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

MemberError::MemberError(std::string member, const std::string& message)
    : db::DatabaseError(db::ErrorKind::kConversion, message), member_(std::move(member)) {}

const Json* FindMember(const Json& object, std::string_view name) {
  for (const auto& [key, value] : object.items()) {
    if (db::NamesEqual(key, name)) return &value;
  }
  return nullptr;
}

void LoadFromJsonObject(db::DataSet& data_set, const Json& object) {
  FillRecord(data_set, object, false, {});
}

void MergeFromJsonObject(db::DataSet& data_set, const Json& object) {
  FillRecord(data_set, object, true, {});
}

}  // namespace json
