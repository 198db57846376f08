// The type of a column looked up by name in the database catalogue, for values whose column the query does not
// list among its fields.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/field_type.h"

namespace params {

// The catalogue statement of the connection's engine (see db::Dialect::FieldTypeSql).
std::string GetFieldTypeSQL(db::Connection& connection);

// Two or more distinct answers (the name is used by several tables with different types) read as a string; no
// answer raises 400 "[RequestParams] No field was find in database with the name <name>".
db::FieldType LookupFieldType(db::Connection& connection, std::string_view column_name);

// Names that hold dates by the platform's naming habits; their type is always looked up.
bool IsDateLikeName(std::string_view name);

}  // namespace params
