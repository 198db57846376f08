/*
 * Accepts or refuses a text as an SQL name by cutting it into pieces and testing each piece. A
 * sort term is cut at its first blank and its left part goes through the field test, which cuts at
 * the first dot; both paths end in the same identifier test. Only a name without a dot is also
 * looked up in the keyword table. Nothing is trimmed or repaired, so one extra character makes the
 * answer false.
 */
#include "params/field_reference.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/text/text.h"

namespace params {
namespace {

// Reserved words and context variables of the engine, lower case and sorted for the binary search.
constexpr std::array kReserved = std::to_array<std::string_view>({
    "add",
    "admin",
    "all",
    "alter",
    "and",
    "any",
    "as",
    "at",
    "avg",
    "begin",
    "between",
    "bigint",
    "bit_length",
    "blob",
    "boolean",
    "both",
    "by",
    "case",
    "cast",
    "char",
    "char_length",
    "character",
    "character_length",
    "check",
    "close",
    "collate",
    "column",
    "commit",
    "connect",
    "constraint",
    "corr",
    "count",
    "covar_pop",
    "covar_samp",
    "create",
    "cross",
    "current",
    "current_connection",
    "current_date",
    "current_role",
    "current_time",
    "current_timestamp",
    "current_transaction",
    "current_user",
    "cursor",
    "date",
    "day",
    "dec",
    "decimal",
    "declare",
    "default",
    "delete",
    "deleting",
    "deterministic",
    "disconnect",
    "distinct",
    "double",
    "drop",
    "else",
    "end",
    "escape",
    "execute",
    "exists",
    "external",
    "extract",
    "false",
    "fetch",
    "filter",
    "float",
    "for",
    "foreign",
    "from",
    "full",
    "function",
    "gdscode",
    "global",
    "grant",
    "group",
    "having",
    "hour",
    "in",
    "index",
    "inner",
    "insensitive",
    "insert",
    "inserting",
    "int",
    "integer",
    "into",
    "is",
    "join",
    "leading",
    "left",
    "like",
    "localtime",
    "localtimestamp",
    "long",
    "lower",
    "max",
    "merge",
    "min",
    "minute",
    "month",
    "national",
    "natural",
    "nchar",
    "no",
    "not",
    "null",
    "numeric",
    "octet_length",
    "of",
    "offset",
    "on",
    "only",
    "open",
    "or",
    "order",
    "outer",
    "over",
    "parameter",
    "plan",
    "position",
    "post_event",
    "precision",
    "primary",
    "procedure",
    "real",
    "record_version",
    "recreate",
    "recursive",
    "references",
    "release",
    "resetting",
    "return",
    "returning_values",
    "returns",
    "revoke",
    "right",
    "rollback",
    "row",
    "row_count",
    "rows",
    "savepoint",
    "scroll",
    "second",
    "select",
    "sensitive",
    "set",
    "similar",
    "smallint",
    "some",
    "sqlcode",
    "sqlstate",
    "start",
    "stddev_pop",
    "stddev_samp",
    "sum",
    "table",
    "then",
    "time",
    "timestamp",
    "to",
    "trailing",
    "trigger",
    "trim",
    "true",
    "union",
    "unique",
    "unknown",
    "update",
    "updating",
    "upper",
    "user",
    "using",
    "value",
    "values",
    "var_pop",
    "var_samp",
    "varchar",
    "variable",
    "varying",
    "view",
    "when",
    "where",
    "while",
    "with",
    "year",
});
// The binary search needs the order of operator<, which puts "_" before the lower-case letters:
// "char_length" stands before "character". A word added in the wrong place stops the build here
// instead of being missed at run time.
static_assert(std::is_sorted(kReserved.begin(), kReserved.end()));

// A leading digit would make a number, not a name: "2" compares a constant, and the parameter named after it
// ("2_0") is no parameter to the data-access layer, so its text would stay in the statement.
bool IsIdentifier(std::string_view text) {
  // Emptiness is tested first because front() needs a character and all_of answers true for an
  // empty range.
  return !text.empty() && !(text.front() >= '0' && text.front() <= '9') &&
         std::all_of(text.begin(), text.end(), [](char c) {
           // Explicit ASCII ranges do not depend on the locale; the bytes of an accented letter in
           // UTF-8 lie outside them.
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
         });
}

bool IsReserved(std::string_view identifier) {
  const std::string lower = text::ToLower(identifier);
  // Only a whole word matches: "USER" is found as "user", while "user_id" is not in the table.
  return std::binary_search(kReserved.begin(), kReserved.end(), std::string_view(lower));
}

}  // namespace

bool IsFieldReference(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return IsIdentifier(text) && !IsReserved(text);
  // A second dot stays in the right part and fails there: "a.b.c" is cut into "a" and "b.c". An
  // empty side, as in "a.", fails too.
  return IsIdentifier(text.substr(0, dot)) && IsIdentifier(text.substr(dot + 1));
}

bool IsDirection(std::string_view text) {
  return text::EqualsIgnoreCase(text, "asc") || text::EqualsIgnoreCase(text, "desc");
}

bool IsSortReference(std::string_view text) {
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return IsFieldReference(text);
  // "hora_ora desc" is cut into "hora_ora" and "desc"; with two blanks the right part would be "
  // desc", which is no direction.
  return IsFieldReference(text.substr(0, blank)) && IsDirection(text.substr(blank + 1));
}

}  // namespace params
