/*
 * Derives the layer's field type, size and scale from a column's type OID and modifier, using no
 * state, so the answers depend on the argument alone.
 */
#include "platform/db/postgresql/type_mapping.h"

namespace db::postgresql {
namespace {

// The modifier of varchar(n) and char(n) is n + 4; that of numeric(p, s) is (p << 16 | s) + 4.
constexpr int kModifierHeader = 4;

}  // namespace

int ScaleOf(const ColumnType& type) {
  if (type.oid != oid::kNumeric || type.modifier < kModifierHeader) return 0;
  // The low 16 bits hold the scale: numeric(18,2) has modifier 1179654, less 4 is 1179650, and the
  // mask leaves 2.
  return (type.modifier - kModifierHeader) & 0xffff;
}

int SizeOf(const ColumnType& type) {
  if (type.oid != oid::kVarchar && type.oid != oid::kBpchar) return 0;
  // varchar(20) has modifier 24, giving 20; a varchar without a length has -1, giving 0.
  return type.modifier < kModifierHeader ? 0 : type.modifier - kModifierHeader;
}

FieldType TypeOf(const ColumnType& type) {
  switch (type.oid) {
    case oid::kInt2:
      return FieldType::kSmallint;
    case oid::kInt4:
      return FieldType::kInteger;
    case oid::kInt8:
      return FieldType::kLargeint;
    case oid::kNumeric:
      // ScaleOf gives 0 both for a declared scale of 0 and for no modifier, so the modifier is
      // tested first to keep plain numeric as kBCD.
      return type.modifier >= kModifierHeader && ScaleOf(type) == 0 ? FieldType::kLargeint : FieldType::kBCD;
    case oid::kFloat4:
      return FieldType::kSingle;
    case oid::kFloat8:
      return FieldType::kFloat;
    case oid::kBpchar:
      return FieldType::kFixedChar;
    case oid::kText:
      return FieldType::kMemo;
    case oid::kBytea:
      return FieldType::kBlob;
    case oid::kBool:
      return FieldType::kBoolean;
    case oid::kDate:
      return FieldType::kDate;
    case oid::kTime:
      return FieldType::kTime;
    case oid::kTimestamp:
    case oid::kTimestamptz:
      return FieldType::kDateTime;
    default:
      return FieldType::kString;
  }
}

}  // namespace db::postgresql
