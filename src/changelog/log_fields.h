// Which fields of a dataset the change log records, and whether a row holds a change worth an entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "changelog/log_entry.h"
#include "platform/db/data_set.h"
#include "platform/db/field.h"

namespace changelog {

// A field is left out when, in this order: it holds untyped bytes (text blobs are logged) or comes from no table
// column; its name contains one of `ignored_fields` (letter case counts); or it takes part in no update, no where
// clause and no key.
bool IsIgnoredField(const db::Field& field, const std::vector<std::string>& ignored_fields);

// Fields whose text readers show in a multi-line box: "json_ras" and "texto_ftr", in any letter case.
bool IsTextArea(std::string_view field_name);

// For an update, whether a field that is not left out holds a value other than its old one in the current row;
// every other action counts as a change.
bool HasChanges(ActionLog action, const db::DataSet& data_set, const std::vector<std::string>& ignored_fields);

}  // namespace changelog
