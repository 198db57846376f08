// The platform's data dictionary on the flow-control database: descriptions of tables and attributes, stored
// filter commands and required-attribute rules. Every question is one fresh query on the dictionary's connection.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/db/connection.h"

namespace params {

class DataDictionary {
 public:
  explicit DataDictionary(std::unique_ptr<db::Connection> connection) : connection_(std::move(connection)) {}

  // The stored SQL fragment of a command ("?" where the operator goes); empty, without a query, for a blank id.
  // An id that is no integer fails as a conversion.
  std::string GetCommandSQL(std::string_view command_id);
  // The name of the attribute the command filters.
  std::string GetCommandAttribute(std::string_view command_id);
  // The command's description, trimmed.
  std::string GetCommandDescription(std::string_view command_id);
  // The description of the first attribute of that name in any table, the name compared without regard to case
  // (requests write columns in lower case, the dictionary in upper case); the name itself when it has none.
  std::string GetAttributeDescription(std::string_view attribute_name);

 private:
  std::string CommandText(std::string_view sql, std::string_view command_id);

  std::unique_ptr<db::Connection> connection_;
};

}  // namespace params
