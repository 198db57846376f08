// One field's value as a JSON value and back. Timestamps are "yyyy-mm-ddThh:nn:ss.zzzZ" and times
// "hh:nn:ss.zzz": the stored value is written as it is, taken as UTC without conversion, and read back the same
// way; dates are "yyyy-mm-dd"; 64-bit integers stay exact.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/db/field.h"
#include "platform/db/value.h"

namespace json {

// The JSON form of the field's current value; nothing for binary fields, which have no JSON form here.
std::optional<nlohmann::ordered_json> FieldToJson(const db::Field& field);

// The value that a JSON member gives the field (converted to the field's type when it is set). Raises
// db::DatabaseError of kind kConversion for an object or an array, naming the field.
db::Value JsonToValue(const db::Field& field, const nlohmann::ordered_json& value);

}  // namespace json
