#include "params/sql_handler.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "params/data_set_utils.h"
#include "params/field_reference.h"
#include "params/field_type_catalogue.h"
#include "params/filter_description.h"
#include "params/sql_condition.h"
#include "params/value_conversion.h"
#include "platform/status/status.h"
#include "platform/text/text.h"

namespace params {
namespace {

constexpr std::string_view kFiltersMacro = "filters";
constexpr std::string_view kSortMacro = "sort";

// The condition text without its first " and".
std::string WithoutFirstAnd(const std::string& condition) {
  const auto at = condition.find(" and");
  if (at == std::string::npos) return condition;
  return condition.substr(0, at) + condition.substr(at + 4);
}

// Whether `part` occurs in SQL text, compared without regard to ASCII case, outside its single-quoted literals
// (a doubled quote stays inside): a value written inline must not pass for a clause of the statement.
bool ContainsOutsideLiterals(std::string_view sql, std::string_view part) {
  std::string outside(sql);
  bool quoted = false;
  for (char& c : outside) {
    // A doubled quote closes and opens again, which leaves the text between them inside.
    if (c == '\'') {
      quoted = !quoted;
    } else if (quoted) {
      c = ' ';
    }
  }
  return text::ContainsIgnoreCase(outside, part);
}

// The direction that a sort reference written with one ("id_age desc") carries; empty without one.
std::string_view DirectionOf(std::string_view sort_reference) {
  const auto blank = sort_reference.find(' ');
  return blank == std::string_view::npos ? std::string_view() : sort_reference.substr(blank + 1);
}

// Text and bytes, which LIKE takes as they are; numbers, dates, times and booleans are not.
bool HoldsText(db::FieldType type) {
  switch (type) {
    case db::FieldType::kUnknown:
    case db::FieldType::kString:
    case db::FieldType::kFixedChar:
    case db::FieldType::kMemo:
    case db::FieldType::kWideMemo:
    case db::FieldType::kBlob:
    case db::FieldType::kBytes:
    case db::FieldType::kVarBytes:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string SQLHandler::GetMacroName(std::string_view value) {
  std::string_view base = value;
  if (const auto dot = value.find('.'); dot != std::string_view::npos) {
    const auto next = value.find('.', dot + 1);
    base = value.substr(dot + 1, next == std::string_view::npos ? next : next - dot - 1);
  }
  return std::string(base) + "_" + std::to_string(macro_count_++);
}

std::string SQLHandler::GetSQLCommand(std::string_view field_id) {
  if (text::IsBlank(field_id)) return {};
  try {
    return GetDataDictionary().GetCommandSQL(field_id);
  } catch (const ConversionError& error) {
    throw status::Invalid(error.what());
  }
}

DataDictionary& SQLHandler::GetDataDictionary() {
  if (!data_dictionary_) {
    if (!make_data_dictionary_) throw std::logic_error("[RequestParams] No data dictionary is configured");
    data_dictionary_ = make_data_dictionary_();
  }
  return *data_dictionary_;
}

db::Query& SQLHandler::Query() const {
  if (query_ == nullptr) throw std::logic_error("[RequestParams] No query is set");
  return *query_;
}

db::FieldType SQLHandler::ResolveFieldType(std::string_view name) {
  std::string column(name);
  if (const auto dot = column.find('.'); dot != std::string::npos) column = text::ToLower(column.substr(dot + 1));
  db::Query& query = Query();
  db::Query& columns = columns_ != nullptr ? *columns_ : query;
  // The columns are known once their query is prepared; its base statement prepares as it stands.
  if (columns.FieldCount() == 0 && columns.GetConnection() != nullptr) columns.Prepare();
  if (const db::Field* field = columns.FindField(column)) return field->DataType();
  if (IsDateLikeName(column) || (query.GetConnection() != nullptr && find_data_type_)) {
    if (query.GetConnection() == nullptr) throw std::invalid_argument("Connection is not defined");
    return LookupFieldType(*query.GetConnection(), column);
  }
  return db::FieldType::kString;
}

void SQLHandler::AddFilter(Filter filter) {
  std::vector<Filter> filters;
  filters.push_back(std::move(filter));
  AddFilters(std::move(filters));
}

void SQLHandler::AddFilters(std::vector<Filter> filters) {
  db::Query& query = Query();
  const bool has_filters_macro = query.FindMacro(kFiltersMacro) != nullptr;
  std::vector<std::string> conditions;
  std::vector<std::pair<std::string, db::Value>> bindings;
  // A column's type is looked up once however many filters and values name it.
  std::map<std::string, db::FieldType, std::less<>> types;
  for (Filter& filter : filters) {
    if (text::IsBlank(filter.macro_sql) && has_filters_macro) filter.macro_sql = kFiltersMacro;
    if (!IsCommand(filter) && !IsFieldReference(filter.field_name)) {
      throw status::Invalid("[RequestParams] \"" + filter.field_name + "\" is not a field reference");
    }
    try {
      RequireValues(filter);
      ConditionSql condition = BuildCondition(filter);
      if (inject_sql_) {
        conditions.push_back(InlineValues(condition, filter.filters));
        continue;
      }
      if (!condition.parameters.empty()) {
        const bool month_or_year =
            filter.condition == CondicaoFiltro::MES_IGUAL || filter.condition == CondicaoFiltro::ANO_IGUAL;
        db::FieldType type = db::FieldType::kInteger;
        if (!month_or_year) {
          const std::string type_field =
              IsCommand(filter) ? GetDataDictionary().GetCommandAttribute(filter.field_id) : filter.field_name;
          auto known = types.find(type_field);
          if (known == types.end()) known = types.emplace(type_field, ResolveFieldType(type_field)).first;
          type = known->second;
        }
        // A pattern on a column that is not text matches the column's text: the value is checked against the
        // column's type and bound as text.
        const bool pattern_as_text = !IsCommand(filter) && IsPattern(filter.condition) && !HoldsText(type);
        if (pattern_as_text) condition = BuildCondition(filter, true);
        for (auto& parameter : condition.parameters) {
          db::Value value = ConvertValue(type, filter.filters[parameter.value_index]);
          if (pattern_as_text) value = db::Value::String(value.AsString());
          bindings.emplace_back(std::move(parameter.name), std::move(value));
        }
      }
      conditions.push_back(std::move(condition.text));
    } catch (const ConversionError& error) {
      throw status::Invalid(error.what());
    }
  }
  // Everything is checked and converted before the statement changes, and its text changes once.
  AppendConditions(filters, conditions);
  if (inject_sql_) return;
  for (auto& [name, value] : bindings)
    query.ParamByName(name).SetValue(std::move(value));
  if (generate_filter_description_) {
    for (const Filter& filter : filters)
      AddDescription(filter);
  }
}

void SQLHandler::AppendConditions(const std::vector<Filter>& filters, const std::vector<std::string>& conditions) {
  db::Query& query = Query();
  bool opens_where = DataSetUtils::WhereAnd(query.Sql().Text()) == " where ";
  // The text each macro receives, gathered before it is set once.
  std::map<std::string, std::string, std::less<>> macro_texts;
  for (size_t i = 0; i < filters.size(); ++i) {
    const std::string& condition = conditions[i];
    if (text::IsBlank(filters[i].macro_sql)) {
      query.Sql().Add(opens_where ? "where " + WithoutFirstAnd(condition) : condition);
      opens_where = false;
      continue;
    }
    auto gathered = macro_texts.find(filters[i].macro_sql);
    if (gathered == macro_texts.end()) {
      gathered = macro_texts.emplace(filters[i].macro_sql, query.MacroByName(filters[i].macro_sql).GetValue()).first;
    }
    std::string& macro_text = gathered->second;
    if (opens_where && text::IsBlank(macro_text)) {
      macro_text = "where " + WithoutFirstAnd(condition);
    } else {
      macro_text += condition;
    }
  }
  for (auto& [name, value] : macro_texts)
    query.MacroByName(name).SetValue(std::move(value));
}

void SQLHandler::AddDescription(const Filter& filter) {
  std::string field_description;
  if (IsCommand(filter)) {
    field_description = GetDataDictionary().GetCommandDescription(filter.field_id);
  } else {
    const auto dot = filter.field_name.find('.');
    field_description = GetDataDictionary().GetAttributeDescription(
        dot == std::string::npos ? filter.field_name : filter.field_name.substr(dot + 1));
  }
  if (!filter_description_.empty()) filter_description_ += ", ";
  filter_description_ += DescribeFilter(filter, field_description);
}

void SQLHandler::AddOrdenation(const Ordenation& ordenation) {
  AddOrdenations({ordenation});
}

void SQLHandler::AddOrdenations(const std::vector<Ordenation>& ordenations) {
  for (const Ordenation& ordenation : ordenations) {
    if (!IsSortReference(ordenation.field_name) ||
        (!text::IsBlank(ordenation.ordenation) && !IsDirection(ordenation.ordenation))) {
      throw status::Invalid("[RequestParams] \"" + ordenation.field_name + " " + ordenation.ordenation +
                            "\" is not a sort term");
    }
  }
  if (ordenations.empty()) return;
  db::Query& query = Query();
  db::Macro* sort = query.FindMacro(kSortMacro);
  // The terms continue an ORDER BY that the text already has, else open one; the text changes once.
  std::string text = sort != nullptr ? sort->GetValue() : std::string();
  bool continues = ContainsOutsideLiterals(sort != nullptr ? text : query.Sql().Text(), "order by");
  std::vector<std::string> lines;
  for (const Ordenation& ordenation : ordenations) {
    std::string term = (continues ? ", " : "order by ") + ordenation.field_name;
    continues = true;
    const bool has_direction = !text::IsBlank(ordenation.ordenation);
    // Engines differ on where nulls go unless told: first going up and last going down, everywhere.
    const std::string_view direction =
        has_direction ? std::string_view(ordenation.ordenation) : DirectionOf(ordenation.field_name);
    const std::string nulls = text::EqualsIgnoreCase(direction, "desc") ? " nulls last" : " nulls first";
    if (sort != nullptr) {
      text += term;
      if (has_direction) text += " " + ordenation.ordenation;
      text += nulls;
      continue;
    }
    lines.push_back(std::move(term));
    if (has_direction) lines.push_back(" " + ordenation.ordenation);
    lines.back() += nulls;
  }
  if (sort != nullptr) {
    sort->SetValue(std::move(text));
    return;
  }
  for (auto& line : lines)
    query.Sql().Add(std::move(line));
}

}  // namespace params
