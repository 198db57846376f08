// A service's datasets as plain definitions: statement, fields with their flags, the table that updates write, and
// the link of a detail to its master. A resource declares its statements with them; ApplyDefinition puts one on a
// query.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/db/field_type.h"
#include "platform/db/query.h"

namespace framework {

struct FieldDefinition {
  std::string name{};
  db::FieldType type = db::FieldType::kUnknown;
  int size = 0;            // characters of a text field
  bool key = false;        // identifies the row in updates, besides being written and compared as every field is
  bool required = false;   // a value must be given before the row is saved
  bool read_only = false;  // never taken from a request body
  bool visible = true;     // false: never written to JSON
};

// A detail dataset follows the current row of its master: its `detail_field` equals the master's `master_field`,
// its rows ordered by `order_by`, and a detail row inserted with a new master takes the master's generated key.
struct MasterDetailLink {
  std::string master{};  // the master dataset's name
  std::string master_field{};
  std::string detail_field{};
  std::string order_by{};
};

struct DataSetDefinition {
  // The dataset's name; a detail's JSON member is this name without its "qry" prefix, in lower case.
  std::string name{};
  std::vector<std::string> sql{};  // the statement's lines
  std::string update_table{};      // the table that applied changes write; empty for a dataset that is only read
  std::vector<FieldDefinition> fields{};
  std::optional<MasterDetailLink> master{};
};

// The definition's statement as one text, its lines joined by line breaks.
std::string StatementText(const DataSetDefinition& definition);

// Gives `query` the definition's name, update table and statement, prepares it and sets the flags of its fields. Raises
// db::DatabaseError when the statement lacks a defined field or yields it with another type or text length, so that a
// definition and the schema cannot drift apart unnoticed. The flags stay while the text grows conditions.
void ApplyDefinition(const DataSetDefinition& definition, db::Query& query);

}  // namespace framework
