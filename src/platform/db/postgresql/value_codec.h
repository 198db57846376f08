// Internal: values in and out of libpq. Parameters go as text in the form the server reads for their declared
// type (bytea as bytes); columns come as the server writes them in text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/postgresql/type_mapping.h"
#include "platform/db/value.h"

namespace db::postgresql {

struct EncodedParameter {
  std::optional<std::string> value;  // none for null
  bool binary = false;
};

// `value` as a parameter of the type `type_oid`; a value that does not convert raises DatabaseError of kind
// kConversion, before anything reaches the server.
EncodedParameter EncodeParameter(const Value& value, unsigned type_oid);

// One column of a row, from the server's text form.
Value DecodeColumn(std::string_view text, const ColumnType& type);

}  // namespace db::postgresql
