#include "platform/json/field_json.h"

#include <cstdio>
#include <string>

#include "platform/db/database_error.h"

namespace json {
namespace {

using Json = nlohmann::ordered_json;

std::string TimeText(const db::Time& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", time.hour % 100, time.minute % 100, time.second % 100,
                time.fraction / 10 % 1000);
  return text;
}

bool IsBinary(db::FieldType type) {
  return type == db::FieldType::kBlob || type == db::FieldType::kBytes || type == db::FieldType::kVarBytes;
}

bool IsTimestamp(db::FieldType type) {
  return type == db::FieldType::kDateTime || type == db::FieldType::kTimeStamp ||
         type == db::FieldType::kTimeStampOffset;
}

}  // namespace

std::optional<Json> FieldToJson(const db::Field& field) {
  if (IsBinary(field.DataType())) return std::nullopt;
  const db::Value& value = field.GetValue();
  if (value.IsNull()) return Json(nullptr);
  switch (field.DataType()) {
    case db::FieldType::kBoolean:
      return Json(value.AsBoolean());
    case db::FieldType::kSmallint:
    case db::FieldType::kInteger:
    case db::FieldType::kLargeint:
      return Json(value.AsLargeInt());
    case db::FieldType::kSingle:
    case db::FieldType::kFloat:
    case db::FieldType::kCurrency:
    case db::FieldType::kBCD:
    case db::FieldType::kFMTBcd:
      return Json(value.AsFloat());
    case db::FieldType::kDate:
      return Json(db::FormatDate(value.AsDate()));
    case db::FieldType::kTime:
      return Json(TimeText(value.AsTime()));
    case db::FieldType::kDateTime:
    case db::FieldType::kTimeStamp:
    case db::FieldType::kTimeStampOffset: {
      const db::Timestamp timestamp = value.AsTimestamp();
      return Json(db::FormatDate(timestamp.date) + "T" + TimeText(timestamp.time) + "Z");
    }
    default:
      return Json(value.AsString());
  }
}

db::Value JsonToValue(const db::Field& field, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return db::Value::Null();
    case Json::value_t::boolean:
      return db::Value::Boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return db::Value::LargeInt(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      // Beyond the signed range only a text field can take it; the text then fails any narrower type.
      return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                 ? db::Value::LargeInt(static_cast<std::int64_t>(value.get<std::uint64_t>()))
                 : db::Value::String(value.dump());
    case Json::value_t::number_float:
      return db::Value::Float(value.get<double>());
    case Json::value_t::string: {
      std::string text = value.get<std::string>();
      // The UTC mark of the written form: the value is stored as it reads.
      if (IsTimestamp(field.DataType()) && !text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
        text.pop_back();
      }
      return db::Value::String(std::move(text));
    }
    default:
      throw db::DatabaseError(db::ErrorKind::kConversion,
                              field.FieldName() + ": a JSON " + value.type_name() + " is not a field value");
  }
}

}  // namespace json
