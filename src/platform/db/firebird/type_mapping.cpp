/*
 * Translates the client's description of a message item into the layer's column information.
 * Describe copies the names and combines TypeOf and SizeOf; the results depend on the item alone.
 * The item's type must already be without its nullable bit.
 */
#include "platform/db/firebird/type_mapping.h"

#include <firebird/Interface.h>

namespace db::firebird {
namespace {

constexpr unsigned kUnicodeFss = 3;
constexpr unsigned kUtf8 = 4;
constexpr unsigned kOctets = 1;

}  // namespace

FieldType TypeOf(const MessageItem& item) {
  switch (item.type) {
    case SQL_TEXT:
      return item.char_set == kOctets ? FieldType::kBytes : FieldType::kFixedChar;
    case SQL_VARYING:
      return item.char_set == kOctets ? FieldType::kVarBytes : FieldType::kString;
    case SQL_SHORT:
      // A negative scale marks a decimal kept as a scaled integer: 12.34 at scale -2 is stored as
      // 1234. The same test applies to all three integer widths.
      return item.scale < 0 ? FieldType::kBCD : FieldType::kSmallint;
    case SQL_LONG:
      return item.scale < 0 ? FieldType::kBCD : FieldType::kInteger;
    case SQL_INT64:
      return item.scale < 0 ? FieldType::kBCD : FieldType::kLargeint;
    case SQL_FLOAT:
      return FieldType::kSingle;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return FieldType::kFloat;
    case SQL_BOOLEAN:
      return FieldType::kBoolean;
    case SQL_TYPE_DATE:
      return FieldType::kDate;
    case SQL_TYPE_TIME:
      return FieldType::kTime;
    case SQL_TIMESTAMP:
      return FieldType::kDateTime;
    case SQL_BLOB:
      return item.sub_type == isc_blob_text ? FieldType::kMemo : FieldType::kBlob;
    default:
      return FieldType::kUnknown;
  }
}

int SizeOf(const MessageItem& item) {
  if (item.type != SQL_TEXT && item.type != SQL_VARYING) return 0;
  // The length is in bytes at the set's full width: a VARCHAR(10) in UTF8 has length 40, and 40 /
  // 4 gives 10. Other sets count one byte per character.
  const unsigned bytes_per_char = item.char_set == kUtf8 ? 4 : item.char_set == kUnicodeFss ? 3 : 1;
  return static_cast<int>(item.length / bytes_per_char);
}

ColumnInfo Describe(const MessageItem& item) {
  ColumnInfo column;
  column.name = item.name;
  column.relation = item.relation;
  column.field = item.field;
  column.type = TypeOf(item);
  column.size = SizeOf(item);
  // The client's scale is a power of ten, so -2 becomes 2 decimal places.
  column.scale = -item.scale;
  column.nullable = item.nullable;
  return column;
}

}  // namespace db::firebird
