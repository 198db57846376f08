/*
 * Brings a value to the kind that its field's type calls for, and compares keys so that the width
 * of an integer does not matter.
 */
#include "platform/db/field_value.h"

namespace db {

Value ToFieldType(const FieldDef& def, const Value& value) {
  // Null has no kind to convert, so it passes through for every field type.
  if (value.IsNull()) return value;
  switch (def.type) {
    case FieldType::kString:
    case FieldType::kFixedChar:
      // A value already of the right kind is returned as it is; only another kind goes through its
      // text form.
      return value.GetKind() == Value::Kind::kString ? value : Value::String(value.AsString());
    case FieldType::kSmallint:
      return Value::SmallInt(value.AsSmallInt());
    case FieldType::kInteger:
      return Value::Integer(value.AsInteger());
    case FieldType::kLargeint:
      return Value::LargeInt(value.AsLargeInt());
    case FieldType::kBoolean:
      return Value::Boolean(value.AsBoolean());
    case FieldType::kSingle:
    case FieldType::kFloat:
      return Value::Float(value.AsFloat());
    case FieldType::kCurrency:
    case FieldType::kBCD:
    case FieldType::kFMTBcd:
      // The scale comes from the field definition, not from the value, so a column's numbers share
      // one scale.
      return Value::Numeric(value.AsNumeric(def.scale));
    case FieldType::kDate:
      return Value::FromDate(value.AsDate());
    case FieldType::kTime:
      return Value::FromTime(value.AsTime());
    case FieldType::kDateTime:
    case FieldType::kTimeStamp:
    case FieldType::kTimeStampOffset:
      return Value::FromTimestamp(value.AsTimestamp());
    case FieldType::kMemo:
    case FieldType::kWideMemo:
      return value.GetKind() == Value::Kind::kMemo ? value : Value::Memo(value.AsString());
    case FieldType::kBlob:
    case FieldType::kBytes:
    case FieldType::kVarBytes:
      return value.GetKind() == Value::Kind::kBlob ? value : Value::Blob(value.AsString());
    case FieldType::kUnknown:
      // With no known type there is nothing to convert to, and the value is returned unchanged
      // below.
      break;
  }
  return value;
}

bool SameKey(const Value& a, const Value& b) {
  // As in SQL, null equals nothing, not even another null, so two rows without a key do not match.
  if (a.IsNull() || b.IsNull()) return false;
  const auto integral = [](Value::Kind kind) {
    return kind == Value::Kind::kSmallInt || kind == Value::Kind::kInteger || kind == Value::Kind::kLargeInt;
  };
  // Widening to 64 bits loses nothing, so a SmallInt 7 matches a LargeInt 7. Other pairs are left
  // to Value's own comparison.
  if (integral(a.GetKind()) && integral(b.GetKind())) return a.AsLargeInt() == b.AsLargeInt();
  return a == b;
}

}  // namespace db
