/*
 * Works on statement texts and field values for code that extends, logs or shows queries.
 * RemoverSubSelect reduces a statement to its outer level, and both WhereAnd and
 * GetTableNameByQuery build on it, each remembering its answers by statement text in a static
 * cache shared by all calls. GetEmptySQL uses WhereAnd to join its condition to a query. CopySQL
 * writes a query's parameters and macros into its text, and FormatLogValue puts a value into words
 * by its field's type.
 */
#include "params/data_set_utils.h"

#include <optional>

#include "params/brazilian_format.h"
#include "params/sql_table_name.h"
#include "platform/db/field.h"
#include "platform/db/sql_scanner.h"
#include "platform/db/text_cache.h"
#include "platform/text/text.h"

namespace params {
namespace {

// Quotes inside the text are doubled, as SQL wants: O'Neil becomes 'O''Neil'.
std::string QuotedLiteral(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted.push_back(c);
    if (c == '\'') quoted.push_back('\'');
  }
  return quoted + "'";
}

// How CopySQL writes a parameter's value into the statement.
std::string ParamText(const db::Value& value) {
  using Kind = db::Value::Kind;
  switch (value.GetKind()) {
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kLargeInt:
    case Kind::kFloat:
    case Kind::kNumeric:
      return value.AsString();
    default:
      return QuotedLiteral(value.AsString());
  }
}

// The value CopySQL puts in place of a reference; none for a name the query does not know.
std::optional<std::string> Replacement(db::Query& query, const db::SqlReference& reference) {
  // A macro's value goes in as it stands, because it is a piece of SQL; a parameter's value is
  // written as a literal.
  if (reference.marker == '!') {
    const db::Macro* macro = query.FindMacro(reference.name);
    if (macro == nullptr) return std::nullopt;
    return macro->GetValue();
  }
  const db::Param* param = query.FindParam(reference.name);
  if (param == nullptr) return std::nullopt;
  return ParamText(param->GetValue());
}

}  // namespace

// The first pass evens out the blanks and the second copies what lies outside sub-selects, so
// "select a from (select b from c) where d = 1" keeps only its outer parts.
std::string DataSetUtils::RemoverSubSelect(std::string_view command_text) {
  // Line breaks become blanks, runs of blanks one blank, and blanks just inside parentheses go, so that
  // "( select" reads as "(select".
  std::string text;
  text.reserve(command_text.size());
  for (size_t i = 0; i < command_text.size(); ++i) {
    char c = command_text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair counts as one line break.
      if (c == '\r' && i + 1 < command_text.size() && command_text[i + 1] == '\n') ++i;
      c = ' ';
    }
    if (c == ' ' && !text.empty() && (text.back() == ' ' || text.back() == '(')) continue;
    if (c == ')' && !text.empty() && text.back() == ' ') text.pop_back();
    text.push_back(c);
  }

  std::string result;
  result.reserve(text.size());
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      if (text::StartsWithIgnoreCase(std::string_view(text).substr(i + 1), "select")) {
        ++depth;
        continue;
      }
      // Inside a sub-select ordinary parentheses are counted too, so that the one closing "max("
      // does not end it: "(select max(x) from t)" runs through depths 1, 2, 1 and 0. Outside, they
      // are copied and depth stays 0.
      if (depth > 0) ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
      continue;
    }
    if (depth == 0) result.push_back(c);
  }
  return result;
}

// A "where" that stands only in a sub-select does not count, so such a statement still gets "
// where ".
std::string_view DataSetUtils::WhereAnd(std::string_view command_text) {
  // Asked of the same few statement texts on every request that adds a condition.
  static db::TextCache<bool> holds_where(1 << 20);
  const bool where =
      holds_where.Get(command_text, [&] { return text::ContainsIgnoreCase(RemoverSubSelect(command_text), "where"); });
  return where ? " and " : " where ";
}

// Gives the text to append to the query so that it finds no rows, on the premise that key columns
// are not null. With the one key origin "id_cli" the condition is "id_cli is null"; without a
// usable key field it is "1 <> 1", which is false for every row.
std::string DataSetUtils::GetEmptySQL(const db::Query& query) {
  std::string condition;
  for (size_t i = 0; i < query.FieldCount(); ++i) {
    const db::Field& field = query.Fields(i);
    if (!field.HasFlag(db::ProviderFlag::kInKey) || text::IsBlank(field.Origin())) continue;
    if (!condition.empty()) condition += " and ";
    condition += field.Origin() + " is null";
  }
  if (condition.empty()) condition = "1 <> 1";
  return std::string(WhereAnd(query.Sql().Text())) + " " + condition;
}

// With a key of several fields only the first in field order is returned; without one, the empty
// text.
std::string DataSetUtils::GetKeyField(const db::DataSet& data_set) {
  for (size_t i = 0; i < data_set.FieldCount(); ++i) {
    if (data_set.Fields(i).HasFlag(db::ProviderFlag::kInKey)) return data_set.Fields(i).FieldName();
  }
  return {};
}

std::string DataSetUtils::GetTableNameByQuery(std::string_view command_text, std::string_view update_table_name) {
  // This must come before the cache, whose key is the command text alone.
  if (!text::IsBlank(update_table_name)) return std::string(update_table_name);
  // Asked of the same few statement texts on every write.
  static db::TextCache<std::string> table_names(1 << 20);
  return table_names.Get(command_text, [&] {
    std::string text = RemoverSubSelect(command_text);
    // A command text without "select" is taken to be the table name itself.
    if (!text::ContainsIgnoreCase(text, "select")) return text;
    // The tokenizer reads the statement as written: its line breaks still end line comments, and sub-selects sit
    // in parentheses, which it does not look into.
    return FirstTableName(command_text);
  });
}

// The field's type chooses the form, not the kind of the value: 1234.5 in a currency field reads
// "1.234,50", and 1234 in an integer field reads "1234".
std::string DataSetUtils::FormatLogValue(db::FieldType type, const db::Value& value) {
  if (value.IsNull() || ValueText(value).empty()) return "Em branco";
  switch (type) {
    case db::FieldType::kSmallint:
    case db::FieldType::kInteger:
    case db::FieldType::kLargeint:
      return FormatNumber(value, 0, false);
    case db::FieldType::kBoolean:
      return value.AsBoolean() ? "S" : "N";
    case db::FieldType::kFloat:
    case db::FieldType::kCurrency:
    case db::FieldType::kFMTBcd:
      return FormatNumber(value, 2, true);
    case db::FieldType::kDate:
      return FormatBrazilianDate(value.AsDate());
    case db::FieldType::kTime:
      return FormatBrazilianTime(value.AsTime());
    case db::FieldType::kDateTime:
    case db::FieldType::kTimeStamp:
      return FormatBrazilianDateTime(value.AsTimestamp());
    case db::FieldType::kBlob:
      // A blob field may also hold a value of another kind, which is then shown through ValueText.
      if (value.GetKind() == db::Value::Kind::kBlob) return "Binário";
      break;
    default:
      break;
  }
  return ValueText(value);
}

std::string DataSetUtils::CopySQL(db::Query& query) {
  const std::string text = text::ToLower(query.Sql().Text());
  std::string result;
  result.reserve(text.size());
  // Everything before this position is already in the result. A reference that is passed over does
  // not move it, so its text is copied later as written. In "id = :id" with the value 7, "id = "
  // is copied, then "7", and the position moves to the end.
  size_t copied = 0;
  for (const db::SqlReference& reference : db::FindReferences(text, ":!")) {
    // A reference counts only before a blank, comma, closing parenthesis, line break or the end of
    // the text; ":id+1" stays as it is.
    const bool ends_there =
        reference.end == text.size() || std::string_view(" ,)\r\n").find(text[reference.end]) != std::string_view::npos;
    if (!ends_there) continue;
    const std::optional<std::string> replacement = Replacement(query, reference);
    if (!replacement) continue;
    result.append(text, copied, reference.begin - copied);
    result.append(*replacement);
    copied = reference.end;
  }
  result.append(text, copied);
  return result;
}

// The line break is added even when the help text is empty.
std::string DataSetUtils::WithHelp(std::string_view error_help, std::string_view message) {
  return std::string(error_help) + "\r\n" + std::string(message);
}

}  // namespace params
