// Internal: the layer's field type, size and scale of a PostgreSQL column, from its type OID and modifier, chosen
// so that a column declared alike in both engines yields the same kind of Value.
#pragma once

#include "platform/db/field_type.h"

namespace db::postgresql {

// The built-in types this engine reads and writes by name; every other type travels as text.
namespace oid {
inline constexpr unsigned kBool = 16;
inline constexpr unsigned kBytea = 17;
inline constexpr unsigned kInt8 = 20;
inline constexpr unsigned kInt2 = 21;
inline constexpr unsigned kInt4 = 23;
inline constexpr unsigned kText = 25;
inline constexpr unsigned kFloat4 = 700;
inline constexpr unsigned kFloat8 = 701;
inline constexpr unsigned kBpchar = 1042;
inline constexpr unsigned kVarchar = 1043;
inline constexpr unsigned kDate = 1082;
inline constexpr unsigned kTime = 1083;
inline constexpr unsigned kTimestamp = 1114;
inline constexpr unsigned kTimestamptz = 1184;
inline constexpr unsigned kNumeric = 1700;
}  // namespace oid

struct ColumnType {
  unsigned oid = 0;
  int modifier = -1;  // the type's modifier (length, precision and scale); -1 when there is none
};

// int2, int4, int8: kSmallint, kInteger, kLargeint. numeric with a scale: kBCD; with scale 0: kLargeint, as
// Firebird's NUMERIC(18,0); without a declared scale: kBCD. float4, float8: kSingle, kFloat. varchar: kString;
// bpchar: kFixedChar; text: kMemo; bytea: kBlob; bool, date, time: kBoolean, kDate, kTime; timestamp and
// timestamptz: kDateTime. Any other type (name, uuid, json, ...) is read as text: kString.
FieldType TypeOf(const ColumnType& type);
// Characters of varchar(n) and char(n); else 0.
int SizeOf(const ColumnType& type);
// Decimal places of numeric(p, s); else 0.
int ScaleOf(const ColumnType& type);

}  // namespace db::postgresql
