#include "params/sql_handler.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "params/data_set_utils.h"
#include "params/field_reference.h"
#include "params/field_type_catalogue.h"
#include "params/filter_description.h"
#include "params/sql_condition.h"
#include "params/value_conversion.h"
#include "platform/text/text.h"
#include "platform/web/http_exception.h"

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
    throw web::HttpException(400, error.what());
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
  // The query's own columns are known once it is prepared; the base statement prepares as it stands.
  if (query.FieldCount() == 0 && query.GetConnection() != nullptr) query.Prepare();
  if (const db::Field* field = query.FindField(column)) return field->DataType();
  if (IsDateLikeName(column) || (query.GetConnection() != nullptr && find_data_type_)) {
    if (query.GetConnection() == nullptr) throw std::invalid_argument("Connection is not defined");
    return LookupFieldType(*query.GetConnection(), column);
  }
  return db::FieldType::kString;
}

void SQLHandler::AddFilter(Filter filter) {
  db::Query& query = Query();
  if (text::IsBlank(filter.macro_sql) && query.FindMacro(kFiltersMacro) != nullptr) {
    filter.macro_sql = kFiltersMacro;
  }
  if (!IsCommand(filter) && !IsFieldReference(filter.field_name)) {
    throw web::HttpException(400, "[RequestParams] \"" + filter.field_name + "\" is not a field reference");
  }
  std::vector<std::pair<std::string, db::Value>> bindings;
  ConditionSql condition;
  try {
    RequireValues(filter);
    condition = BuildCondition(filter);
    if (!inject_sql_) {
      const bool month_or_year =
          filter.condition == CondicaoFiltro::MES_IGUAL || filter.condition == CondicaoFiltro::ANO_IGUAL;
      const std::string type_field = IsCommand(filter) && !month_or_year
                                         ? GetDataDictionary().GetCommandAttribute(filter.field_id)
                                         : filter.field_name;
      for (const auto& parameter : condition.parameters) {
        const std::string& value = filter.filters[parameter.value_index];
        const db::FieldType type = month_or_year ? db::FieldType::kInteger : ResolveFieldType(type_field);
        bindings.emplace_back(parameter.name, ConvertValue(type, value));
      }
    }
  } catch (const ConversionError& error) {
    throw web::HttpException(400, error.what());
  }
  if (inject_sql_) {
    AppendCondition(filter, InlineValues(condition, filter.filters));
    return;
  }
  AppendCondition(filter, condition.text);
  for (auto& [name, value] : bindings)
    query.ParamByName(name).SetValue(std::move(value));
  if (generate_filter_description_) AddDescription(filter);
}

void SQLHandler::AppendCondition(const Filter& filter, const std::string& condition) {
  db::Query& query = Query();
  const bool opens_where = DataSetUtils::WhereAnd(query.Sql().Text()) == " where ";
  if (!text::IsBlank(filter.macro_sql)) {
    db::Macro& macro = query.MacroByName(filter.macro_sql);
    if (opens_where && text::IsBlank(macro.GetValue())) {
      macro.SetValue("where " + WithoutFirstAnd(condition));
    } else {
      macro.SetValue(macro.GetValue() + condition);
    }
    return;
  }
  query.Sql().Add(opens_where ? "where " + WithoutFirstAnd(condition) : condition);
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
  db::Query& query = Query();
  const bool has_direction = !text::IsBlank(ordenation.ordenation);
  if (!IsSortReference(ordenation.field_name) || (has_direction && !IsDirection(ordenation.ordenation))) {
    throw web::HttpException(
        400, "[RequestParams] \"" + ordenation.field_name + " " + ordenation.ordenation + "\" is not a sort term");
  }
  if (db::Macro* sort = query.FindMacro(kSortMacro)) {
    std::string text = sort->GetValue();
    text +=
        ContainsOutsideLiterals(text, "order by") ? ", " + ordenation.field_name : "order by " + ordenation.field_name;
    if (has_direction) text += " " + ordenation.ordenation;
    sort->SetValue(std::move(text));
    return;
  }
  const bool continues = ContainsOutsideLiterals(query.Sql().Text(), "order by");
  query.Sql().Add(continues ? ", " + ordenation.field_name : "order by " + ordenation.field_name);
  if (has_direction) query.Sql().Add(" " + ordenation.ordenation);
}

}  // namespace params
