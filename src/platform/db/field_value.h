// Internal: a value made into the kind a field of a given type holds, so that rows keep one kind per column
// whoever filled them (the database, a hook, a JSON body).
#pragma once

#include "platform/db/field.h"
#include "platform/db/value.h"

namespace db {

// Raises DatabaseError of kind kConversion when the value does not fit the type.
Value ToFieldType(const FieldDef& def, const Value& value);

// True when both are non-null and stand for the same key: integers of any width compare by number.
bool SameKey(const Value& a, const Value& b);

}  // namespace db
