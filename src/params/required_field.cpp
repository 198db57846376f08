/*
 * Reads a table's rules from the data dictionary and tests them against dataset rows. For each
 * rule the value is looked at first, and only when it is missing are the rule's conditions fetched
 * and tested. Validate stays on the current row and gives one error per rule, while
 * ValidateRecords moves the dataset's cursor through all rows and gathers each row's messages into
 * one error.
 */
#include "params/required_field.h"

#include <limits>

#include "params/value_conversion.h"
#include "platform/text/text.h"

namespace params {
namespace {

using Kind = db::Value::Kind;

// Zero in any of the ways a number can be held. A text that is no number is a present value: zero is a question
// about numbers, and a word such as "abc" is not one.
bool IsZero(const db::Value& value) {
  switch (value.GetKind()) {
    case Kind::kSmallInt:
    case Kind::kInteger:
    case Kind::kLargeInt:
    case Kind::kFloat:
    case Kind::kNumeric:
      return value.AsFloat() == 0;
    case Kind::kString:
    case Kind::kMemo:
      try {
        return ParseFloat(value.AsString()) == 0;
      } catch (const ConversionError&) {
        return false;
      }
    default:
      return false;
  }
}

// Called only for the two length kinds, so the expected value of the other kinds need not be a
// number.
std::int64_t ConditionLength(const db::Value& expected) {
  return ParseInteger(expected.AsString(), std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max());
}

// One condition of a rule on the current row; kinds "0" to "4", any other text behaves as "5".
bool ConditionHolds(std::string_view kind, const db::Field& field, const db::Value& expected) {
  const std::string text = field.AsString();
  if (kind == "0") return text == expected.AsString();
  if (kind == "1") return text != expected.AsString();
  if (kind == "2") return field.IsNull();
  if (kind == "3") return !field.IsNull();
  // Lengths are counted in characters of the trimmed text, while kinds "0" and "1" compare the
  // text untrimmed. With an expected 3, " abc " holds for kind "4".
  const auto length = static_cast<std::int64_t>(text::CharacterCount(text::Trim(text)));
  if (kind == "4") return length == ConditionLength(expected);
  return length != ConditionLength(expected);
}

}  // namespace

// Keeps the order in which the dictionary returns the rules; Validate walks it backwards and
// ValidateRecords forwards.
std::vector<RequiredField::Rule> RequiredField::ReadRules(std::string_view table_name) {
  const auto query = data_dictionary_.GetRequiredAttributes(table_name);
  std::vector<Rule> rules;
  for (query->First(); !query->Eof(); query->Next()) {
    rules.push_back({query->FieldByName("mensagem_aob").AsString(), query->FieldByName("id_atr_aob").AsInteger(),
                     query->FieldByName("nome_atr").AsString(), query->FieldByName("descricao_tbl").AsString(),
                     query->FieldByName("permite_zero_aob").AsString()});
  }
  return rules;
}

bool RequiredField::IsMissing(db::DataSet& data_set, const Rule& rule) {
  const db::Field* field = data_set.FindField(text::Trim(rule.attribute_name));
  if (field == nullptr) return false;
  if (field->IsNull() || text::IsBlank(field->AsString())) return true;
  // Only an exact "N" forbids zero; with any other text, a 0 counts as a present value.
  return rule.allows_zero == "N" && IsZero(field->GetValue());
}

// The conditions are joined by "and": the first that fails settles the answer, and a rule without
// conditions applies. They are queried anew at each call, which is why callers test IsMissing
// first.
bool RequiredField::RuleApplies(const Rule& rule, db::DataSet& data_set) {
  const auto conditions = data_dictionary_.GetRequiredConditions(rule.attribute_id);
  for (conditions->First(); !conditions->Eof(); conditions->Next()) {
    const db::Field& field = data_set.FieldByName(text::Trim(conditions->FieldByName("nome_atr").AsString()));
    const std::string kind(text::Trim(conditions->FieldByName("tipo_flag_aof").AsString()));
    if (!ConditionHolds(kind, field, conditions->FieldByName("valor_aof").GetValue())) return false;
  }
  return true;
}

response::Response RequiredField::Validate(db::DataSet& data_set, std::string_view table_name) {
  response::Response response;
  const std::vector<Rule> rules = ReadRules(table_name);
  for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
    if (IsMissing(data_set, *rule) && RuleApplies(*rule, data_set)) {
      response.Error(text::Trim(rule->message), rule->attribute_name);
    }
  }
  return response;
}

// The cursor is moved to the first row and left at the end, so a caller that needs its old
// position must restore it.
RequiredField& RequiredField::ValidateRecords(db::DataSet& data_set, std::string_view table_name,
                                              response::Response& response) {
  data_set.First();
  if (data_set.Eof()) {
    if (data_dictionary_.IsRegistrationRequired(table_name)) {
      response.Error("É obrigatório informar ao menos um registro para " +
                     text::ToLowerLatin1(data_dictionary_.GetTableDescription(table_name)));
    }
    return *this;
  }
  // Read once for all rows, since the rules depend on the table alone.
  const std::vector<Rule> rules = ReadRules(table_name);
  size_t row = 1;
  for (; !data_set.Eof(); data_set.Next(), ++row) {
    std::string text;
    for (const Rule& rule : rules) {
      if (!IsMissing(data_set, rule) || !RuleApplies(rule, data_set)) continue;
      // The heading is put together, never formatted: a description may hold "%".
      if (text::IsBlank(text) && !text::IsBlank(rule.table_description)) {
        // The heading is set by assignment, so it must come before the messages. A row may become
        // "Clients (2)", then a line break and an indented message. Once a message stands without
        // a heading, later rules add none.
        text = std::string(text::Trim(rule.table_description)) + " (" + std::to_string(row) + ")";
      }
      text += "\r\n  ";
      text += text::Trim(rule.message);
    }
    // Blank text means that no rule failed on this row, or that the failed ones had neither
    // heading nor message.
    if (!text::IsBlank(text)) response.Error(text);
  }
  return *this;
}

}  // namespace params
