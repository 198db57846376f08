/*
 * Turns a filter into a piece of a WHERE clause with named parameters. BuildCondition picks the
 * field or command form, both of which share OperatorPiece, and lists each parameter with the
 * index of its value. The caller then either binds the values or has InlineValues write them into
 * the text. RequireValues belongs before these steps, as they index into the values by position;
 * it shares TakesValues with BuildCondition, so both agree on which filters need values.
 */
#include "params/sql_condition.h"

#include <cstdint>

#include "params/value_conversion.h"
#include "platform/status/status.h"
#include "platform/text/text.h"

namespace params {
namespace {

using C = CondicaoFiltro;

// Joined to the parameter in SQL, so the bound value itself carries no added wildcard.
constexpr std::string_view kPercent = "'%'";

std::string Concat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const auto piece : pieces)
    text += piece;
  return text;
}

bool IsList(C condition) {
  return condition == C::SEQUENCIA || condition == C::SEQUENCIA_NAO;
}

// The operator piece of the command form, which takes the place of "?"; the field form puts the field in front.
std::string OperatorPiece(C condition, std::string_view m) {
  const std::string_view n = NegationSQL(condition);
  switch (condition) {
    case C::IGUAL:
      return Concat({" = :", m});
    case C::MAIOR:
      return Concat({" > :", m});
    case C::MAIOR_IGUAL:
      return Concat({" >= :", m});
    case C::MENOR:
      return Concat({" < :", m});
    case C::MENOR_IGUAL:
      return Concat({" <= :", m});
    case C::DIFERENTE:
      return Concat({" <> :", m});
    case C::COMECE:
    case C::COMECE_NAO:
      return Concat({" ", n, " like :", m, " || ", kPercent});
    case C::CONTENHA:
    case C::CONTENHA_NAO:
      return Concat({" ", n, " like ", kPercent, " || :", m, " || ", kPercent});
    case C::TERMINE:
    case C::TERMINE_NAO:
      return Concat({" ", n, " like ", kPercent, " || :", m});
    case C::NAO_NULO:
      return " is not null";
    case C::NULO:
      return " is null";
    case C::SEQUENCIA:
    case C::SEQUENCIA_NAO:
      // The bare name in parentheses is a placeholder, which BuildCondition later swaps for the
      // list of parameters. The two spellings must stay the same.
      return Concat({" ", n, " in (", m, ") "});
    case C::INTERVALO:
    case C::INTERVALO_NAO:
      return Concat({" ", n, " between :FIRST_VALUE_", m, " and :SECOND_VALUE_", m});
    case C::MES_IGUAL:
    case C::ANO_IGUAL:
      // Month and year wrap the field in extract(), which an operator piece cannot do, so
      // FieldForm writes them whole.
      break;
  }
  return {};
}

std::string FieldForm(const Filter& filter, bool field_as_text) {
  // Long enough for the text of any number, date or time (a timestamp with its fraction is 24 characters).
  const std::string cast =
      field_as_text && IsPattern(filter.condition) ? Concat({"cast(", filter.field_name, " as varchar(32))"}) : "";
  // This view points into the cast text or the filter, so both must outlive the pieces built from
  // it.
  const std::string_view f = cast.empty() ? std::string_view(filter.field_name) : std::string_view(cast);
  const std::string_view m = filter.macro_field;
  switch (filter.condition) {
    case C::MES_IGUAL:
      return Concat({" and extract(month from ", f, ") = :", m});
    case C::ANO_IGUAL:
      return Concat({" and extract(year from ", f, ") = :", m});
    case C::NAO_NULO:
    case C::NULO:
      // The field form of the null tests ends in a blank that the command form lacks.
      return Concat({" and ", f, OperatorPiece(filter.condition, m), " "});
    default:
      return Concat({" and ", f, OperatorPiece(filter.condition, m)});
  }
}

std::string CommandForm(const Filter& filter) {
  // For a command, field_name holds the stored fragment, so the fragment lands inside extract().
  if (filter.condition == C::MES_IGUAL || filter.condition == C::ANO_IGUAL) return FieldForm(filter, false);
  std::string text =
      " and " + text::ReplaceAll(filter.field_name, "?", OperatorPiece(filter.condition, filter.macro_field));
  // The list piece ends in a blank; this removes it along with any blanks that end the fragment.
  if (IsList(filter.condition)) {
    text += " ";
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
  }
  return text;
}

std::string QuotedLiteral(std::string_view value) {
  std::string literal = "'";
  for (const char c : value) {
    literal.push_back(c);
    // The value O'Brien becomes 'O''Brien'.
    if (c == '\'') literal.push_back('\'');
  }
  literal.push_back('\'');
  return literal;
}

bool IsNameChar(char c) {
  // Bytes from 0x80 up belong to letters outside ASCII. The cast is needed because a signed char
  // would hold them as negative numbers.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Never returns, so the checks in RequireValues can index the values right after calling it.
[[noreturn]] void Reject(const Filter& filter, std::string_view why) {
  throw status::Invalid(Concat({"[RequestParams] The item \"", ItemText(filter), "\" ", why}));
}

}  // namespace

bool IsPattern(CondicaoFiltro condition) {
  switch (condition) {
    case C::COMECE:
    case C::COMECE_NAO:
    case C::CONTENHA:
    case C::CONTENHA_NAO:
    case C::TERMINE:
    case C::TERMINE_NAO:
      return true;
    default:
      return false;
  }
}

bool IsCommand(const Filter& filter) {
  return !text::IsBlank(filter.field_id);
}

bool TakesValues(const Filter& filter) {
  // Tested before the search for "?", because a month or year fragment has its parameter added
  // outside it.
  if (filter.condition == C::MES_IGUAL || filter.condition == C::ANO_IGUAL) return true;
  if (IsCommand(filter) && filter.field_name.find('?') == std::string::npos) return false;
  return ValuesUsed(filter.condition) != ValueCount::kNone;
}

ConditionSql BuildCondition(const Filter& filter, bool field_as_text) {
  ConditionSql result{IsCommand(filter) ? CommandForm(filter) : FieldForm(filter, field_as_text), {}};
  if (!TakesValues(filter)) return result;
  const std::string& m = filter.macro_field;
  switch (ValuesUsed(filter.condition)) {
    case ValueCount::kNone:
      break;
    case ValueCount::kFirst:
      result.parameters.push_back({m, 0});
      break;
    case ValueCount::kFirstTwo:
      // These prefixes must match the names that OperatorPiece writes for an interval.
      result.parameters.push_back({"FIRST_VALUE_" + m, 0});
      result.parameters.push_back({"SECOND_VALUE_" + m, 1});
      break;
    case ValueCount::kAll: {
      std::string list;
      for (size_t i = 0; i < filter.filters.size(); ++i) {
        std::string name = m + "_" + std::to_string(i);
        // The name is copied into the list before the next line moves it away.
        list += Concat({i == 0 ? "" : ", ", ":", name});
        result.parameters.push_back({std::move(name), i});
      }
      // With the macro id_3 and two values, "(id_3)" becomes "(:id_3_0, :id_3_1)". The replacement
      // covers every occurrence, so a fragment with two "?" gets the same list twice while each
      // parameter is recorded once.
      result.text = text::ReplaceAll(result.text, Concat({"(", m, ")"}), Concat({"(", list, ")"}));
      break;
    }
  }
  return result;
}

std::string InlineValues(const ConditionSql& condition, const std::vector<std::string>& values) {
  std::string text;
  text.reserve(condition.text.size());
  size_t at = 0;
  // One pass from left to right: written values are not scanned again, so a value that holds
  // ":id_0" stays plain text. A colon that starts no known parameter is copied as it is.
  while (at < condition.text.size()) {
    const char c = condition.text[at];
    if (c == ':') {
      // The longest parameter name that stands whole at this point, so M never eats a piece of M_10.
      const ConditionParameter* found = nullptr;
      for (const auto& parameter : condition.parameters) {
        const size_t end = at + 1 + parameter.name.size();
        if (condition.text.compare(at + 1, parameter.name.size(), parameter.name) == 0 &&
            (end == condition.text.size() || !IsNameChar(condition.text[end])) &&
            (found == nullptr || parameter.name.size() > found->name.size())) {
          found = &parameter;
        }
      }
      if (found != nullptr) {
        // The checked access throws when the value is absent instead of reading past the end.
        text += QuotedLiteral(values.at(found->value_index));
        at += 1 + found->name.size();
        continue;
      }
    }
    text.push_back(c);
    ++at;
  }
  return text;
}

void RequireValues(const Filter& filter) {
  // A command without "?" passes with no values at all. For the others only a minimum is checked,
  // so surplus values are let through.
  if (!TakesValues(filter)) return;
  const size_t count = filter.filters.size();
  switch (ValuesUsed(filter.condition)) {
    case ValueCount::kNone:
      return;
    case ValueCount::kFirst:
      if (count < 1) Reject(filter, "lacks the value its condition needs");
      if (filter.condition == C::MES_IGUAL) {
        // The wide range lets a number such as 13 parse, so that it gets the month message below.
        const auto month = ParseInteger(filter.filters[0], INT32_MIN, INT32_MAX);
        if (month < 1 || month > 12) Reject(filter, "names no month from 1 to 12");
      }
      return;
    case ValueCount::kFirstTwo:
      if (count < 2) Reject(filter, "needs two values for its interval");
      return;
    case ValueCount::kAll:
      if (count < 1) Reject(filter, "needs at least one value for its list");
      return;
  }
}

std::string ItemText(const Filter& filter) {
  // A command is named by its id, which keeps its stored SQL out of the message.
  std::string text = IsCommand(filter) ? filter.field_id : filter.field_name;
  text += Concat({",", Keyword(filter.condition)});
  for (const auto& value : filter.filters)
    text += Concat({",", value});
  return text;
}

}  // namespace params
