/*
 * Checks that field types turn into their names and back, with names matched in any case.
 */
#include "platform/db/field_type.h"

#include <gtest/gtest.h>

namespace db {
namespace {

TEST(FieldTypeTest, NamesGoBothWaysWithoutRegardToCase) {
  EXPECT_EQ(FieldTypeName(FieldType::kLargeint), "ftLargeint");
  EXPECT_EQ(FieldTypeFromName("ftLargeInt"), FieldType::kLargeint);
  EXPECT_EQ(FieldTypeFromName("FTDATETIME"), FieldType::kDateTime);
  EXPECT_EQ(FieldTypeFromName("ftWideMemo"), FieldType::kWideMemo);
  // An unknown name gives an empty optional, not an exception.
  EXPECT_EQ(FieldTypeFromName("ftNothing"), std::nullopt);
  for (const FieldType type : {FieldType::kString, FieldType::kSmallint, FieldType::kCurrency, FieldType::kTime,
                               FieldType::kTimeStampOffset, FieldType::kBlob}) {
    // Going through the name must give back the same type.
    EXPECT_EQ(FieldTypeFromName(FieldTypeName(type)), type);
  }
}

}  // namespace
}  // namespace db
