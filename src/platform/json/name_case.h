// How the serializer writes field names as JSON members: the one setting of the whole service, made by the
// start-up routine before any request and only read afterwards.
#pragma once

#include <string>
#include <string_view>

namespace json {

enum class NameCase {
  kAsIs,   // the field name as the dataset has it
  kLower,  // "ID_AGE" -> "id_age"
  kUpper,
};

void SetNameCase(NameCase name_case);
NameCase GetNameCase();

// A field name (or a detail's name) in the case of the setting; only ASCII letters change.
std::string MemberName(std::string_view name);

}  // namespace json
