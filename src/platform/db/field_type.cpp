/*
 * Translates between field types and their "ft" names through a single table, so that both
 * directions rely on the same pairs.
 */
#include "platform/db/field_type.h"

#include <array>
#include <utility>

#include "platform/db/sql_scanner.h"

namespace db {
namespace {

// The count is spelled out and has to follow the list: one entry too many does not compile, while
// one too few leaves a last pair of kUnknown with an empty name.
constexpr std::array<std::pair<FieldType, std::string_view>, 22> kNames{{
    {FieldType::kUnknown, "ftUnknown"},
    {FieldType::kString, "ftString"},
    {FieldType::kFixedChar, "ftFixedChar"},
    {FieldType::kSmallint, "ftSmallint"},
    {FieldType::kInteger, "ftInteger"},
    {FieldType::kLargeint, "ftLargeint"},
    {FieldType::kBoolean, "ftBoolean"},
    {FieldType::kSingle, "ftSingle"},
    {FieldType::kFloat, "ftFloat"},
    {FieldType::kCurrency, "ftCurrency"},
    {FieldType::kBCD, "ftBCD"},
    {FieldType::kFMTBcd, "ftFMTBcd"},
    {FieldType::kDate, "ftDate"},
    {FieldType::kTime, "ftTime"},
    {FieldType::kDateTime, "ftDateTime"},
    {FieldType::kTimeStamp, "ftTimeStamp"},
    {FieldType::kTimeStampOffset, "ftTimeStampOffset"},
    {FieldType::kMemo, "ftMemo"},
    {FieldType::kWideMemo, "ftWideMemo"},
    {FieldType::kBlob, "ftBlob"},
    {FieldType::kBytes, "ftBytes"},
    {FieldType::kVarBytes, "ftVarBytes"},
}};

}  // namespace

std::string_view FieldTypeName(FieldType type) {
  for (const auto& [candidate, name] : kNames) {
    if (candidate == type) return name;
  }
  return "ftUnknown";
}

// "ftUnknown" is in the table and so yields kUnknown, while a name that is not there yields
// nullopt; callers can tell the two apart.
std::optional<FieldType> FieldTypeFromName(std::string_view name) {
  for (const auto& [type, candidate] : kNames) {
    if (NamesEqual(candidate, name)) return type;
  }
  return std::nullopt;
}

}  // namespace db
