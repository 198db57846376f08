// Internal: how the Firebird client describes a parameter or column of a message, and the layer's field type,
// size and scale made of that description.
#pragma once

#include <string>

#include "platform/db/engine.h"

namespace db::firebird {

// One item of a message: a parameter or an output column.
struct MessageItem {
  std::string name;      // alias of an output column; empty for parameters
  std::string relation;  // the table it comes from; empty for expressions
  std::string field;     // the column it comes from
  unsigned type = 0;     // SQL_* without the nullable bit
  int sub_type = 0;
  unsigned length = 0;  // bytes
  int scale = 0;
  unsigned char_set = 0;
  bool nullable = true;
  unsigned offset = 0;
  unsigned null_offset = 0;
};

FieldType TypeOf(const MessageItem& item);
// Characters of a text item (whatever the bytes per character of its set), bytes of a binary one; else 0.
int SizeOf(const MessageItem& item);
ColumnInfo Describe(const MessageItem& item);

}  // namespace db::firebird
