// The data types of dataset fields, named as the rest of the service names them ("ftString", "ftInteger", ...):
// the SQL builder asks for a field's type by these names and binds values accordingly.
#pragma once

#include <optional>
#include <string_view>

namespace db {

enum class FieldType {
  kUnknown,
  kString,     // VARCHAR
  kFixedChar,  // CHAR
  kSmallint,   // SMALLINT
  kInteger,    // INTEGER
  kLargeint,   // BIGINT
  kBoolean,    // BOOLEAN
  kSingle,     // FLOAT
  kFloat,      // DOUBLE PRECISION
  kCurrency,   // named by the data dictionary; no column maps to it
  kBCD,        // NUMERIC / DECIMAL with a scale
  kFMTBcd,     // named by the data dictionary; no column maps to it
  kDate,       // DATE
  kTime,       // TIME
  kDateTime,   // TIMESTAMP
  kTimeStamp,  // named by callers; no column maps to it
  kTimeStampOffset,
  kMemo,      // BLOB SUB_TYPE TEXT
  kWideMemo,  // named by the data dictionary; no column maps to it
  kBlob,      // BLOB of any other sub-type
  kBytes,     // CHAR CHARACTER SET OCTETS
  kVarBytes,  // VARCHAR CHARACTER SET OCTETS
};

// "ftString", "ftInteger", ...
std::string_view FieldTypeName(FieldType type);
// The type whose name equals `name` without regard to case ("ftLargeInt" and "ftLargeint" are the same).
std::optional<FieldType> FieldTypeFromName(std::string_view name);

}  // namespace db
