/*
 * Checks the SQL text, parameter names, value indexes and rejection messages that a Filter yields,
 * without a database. FieldFilter and CommandFilter build the same condition in its two shapes, a
 * plain column and a stored fragment with a question mark, and the tests pass them to
 * BuildCondition, InlineValues or RequireValues. Expected texts are compared character by
 * character, so doubled and trailing blanks in them count. BuildCondition yields placeholders that
 * point at values by position, which is why InlineValues is handed the filter's values again along
 * with the built condition.
 */
#include "params/sql_condition.h"

#include <gtest/gtest.h>

#include "params/value_conversion.h"
#include "platform/status/status.h"

namespace params {
namespace {

using C = CondicaoFiltro;
using Names = std::vector<std::string>;

// The second member stays empty here, which makes this a plain column filter: messages then quote
// the column, as in "age.descricao_age,gt". The third member is the base from which parameter
// names are formed.
Filter FieldFilter(C condition, std::vector<std::string> values = {"v"}) {
  return {"age.descricao_age", "", "descricao_age_0", "", condition, std::move(values)};
}

// The second member carries the command's id, and messages quote that id instead of the fragment,
// as in "7,lt". The question mark in the fragment is where the condition goes, so "age.valor_age?"
// with IGUAL becomes "age.valor_age = :COMMAND_1".
Filter CommandFilter(C condition, std::vector<std::string> values = {"v"}) {
  return {"age.valor_age?", "7", "COMMAND_1", "", condition, std::move(values)};
}

// Keeps the order of the parameters, so comparing the result also checks that an interval lists
// its first bound before its second.
Names ParameterNames(const ConditionSql& sql) {
  Names names;
  for (const auto& parameter : sql.parameters)
    names.push_back(parameter.name);
  return names;
}

// Holds parameter names for the field form only; the loop derives those of the command form from
// them, so a row cannot state the two inconsistently.
struct FormCase {
  C condition;
  const char* field_form;
  const char* command_form;
  Names field_parameters;
};

const std::vector<std::string> kThree = {"a", "b", "c"};
const std::vector<std::string> kTwo = {"1", "9"};

// Asks ValuesUsed how many values the condition reads, so each filter gets a matching number:
// three for a list, two for an interval, none for a null check. The kFirst case leaves the switch
// and shares the final return, which also covers a value outside the enumerators.
std::vector<std::string> ValuesFor(C condition) {
  switch (ValuesUsed(condition)) {
    case ValueCount::kAll:
      return kThree;
    case ValueCount::kFirstTwo:
      return kTwo;
    case ValueCount::kNone:
      return {};
    case ValueCount::kFirst:
      break;
  }
  return {"v"};
}

TEST(SqlConditionTest, EveryConditionInFieldAndCommandForm) {
  const Names single = {"descricao_age_0"};
  const Names list = {"descricao_age_0_0", "descricao_age_0_1", "descricao_age_0_2"};
  const Names interval = {"FIRST_VALUE_descricao_age_0", "SECOND_VALUE_descricao_age_0"};
  // The two forms differ in blanks as well as names: a field's list and null checks end in a
  // blank, the command's do not. Parameters without values, as for NULO, are an empty list.
  const FormCase cases[] = {
      {C::IGUAL, " and age.descricao_age = :descricao_age_0", " and age.valor_age = :COMMAND_1", single},
      {C::MAIOR, " and age.descricao_age > :descricao_age_0", " and age.valor_age > :COMMAND_1", single},
      {C::MAIOR_IGUAL, " and age.descricao_age >= :descricao_age_0", " and age.valor_age >= :COMMAND_1", single},
      {C::MENOR, " and age.descricao_age < :descricao_age_0", " and age.valor_age < :COMMAND_1", single},
      {C::MENOR_IGUAL, " and age.descricao_age <= :descricao_age_0", " and age.valor_age <= :COMMAND_1", single},
      {C::DIFERENTE, " and age.descricao_age <> :descricao_age_0", " and age.valor_age <> :COMMAND_1", single},
      {C::COMECE, " and age.descricao_age  like :descricao_age_0 || '%'", " and age.valor_age  like :COMMAND_1 || '%'",
       single},
      {C::COMECE_NAO, " and age.descricao_age  not  like :descricao_age_0 || '%'",
       " and age.valor_age  not  like :COMMAND_1 || '%'", single},
      {C::CONTENHA, " and age.descricao_age  like '%' || :descricao_age_0 || '%'",
       " and age.valor_age  like '%' || :COMMAND_1 || '%'", single},
      {C::CONTENHA_NAO, " and age.descricao_age  not  like '%' || :descricao_age_0 || '%'",
       " and age.valor_age  not  like '%' || :COMMAND_1 || '%'", single},
      {C::TERMINE, " and age.descricao_age  like '%' || :descricao_age_0", " and age.valor_age  like '%' || :COMMAND_1",
       single},
      {C::TERMINE_NAO, " and age.descricao_age  not  like '%' || :descricao_age_0",
       " and age.valor_age  not  like '%' || :COMMAND_1", single},
      {C::NAO_NULO, " and age.descricao_age is not null ", " and age.valor_age is not null", {}},
      {C::NULO, " and age.descricao_age is null ", " and age.valor_age is null", {}},
      {C::SEQUENCIA, " and age.descricao_age  in (:descricao_age_0_0, :descricao_age_0_1, :descricao_age_0_2) ",
       " and age.valor_age  in (:COMMAND_1_0, :COMMAND_1_1, :COMMAND_1_2)", list},
      {C::SEQUENCIA_NAO,
       " and age.descricao_age  not  in (:descricao_age_0_0, :descricao_age_0_1, :descricao_age_0_2) ",
       " and age.valor_age  not  in (:COMMAND_1_0, :COMMAND_1_1, :COMMAND_1_2)", list},
      {C::INTERVALO, " and age.descricao_age  between :FIRST_VALUE_descricao_age_0 and :SECOND_VALUE_descricao_age_0",
       " and age.valor_age  between :FIRST_VALUE_COMMAND_1 and :SECOND_VALUE_COMMAND_1", interval},
      {C::INTERVALO_NAO,
       " and age.descricao_age  not  between :FIRST_VALUE_descricao_age_0 and :SECOND_VALUE_descricao_age_0",
       " and age.valor_age  not  between :FIRST_VALUE_COMMAND_1 and :SECOND_VALUE_COMMAND_1", interval},
      // Month and year have only the field form; a command puts its fragment in the field's place.
      {C::MES_IGUAL, " and extract(month from age.descricao_age) = :descricao_age_0",
       " and extract(month from age.valor_age?) = :COMMAND_1", single},
      {C::ANO_IGUAL, " and extract(year from age.descricao_age) = :descricao_age_0",
       " and extract(year from age.valor_age?) = :COMMAND_1", single},
  };
  // Ties the table to the number of conditions, so adding a condition without a row here stops the
  // test before the loop. It compares counts only, hence each row must name a different condition.
  ASSERT_EQ(std::size(cases), static_cast<size_t>(kCondicaoFiltroCount));
  for (const auto& c : cases) {
    const auto field = BuildCondition(FieldFilter(c.condition, ValuesFor(c.condition)));
    EXPECT_EQ(field.text, c.field_form) << Keyword(c.condition);
    EXPECT_EQ(ParameterNames(field), c.field_parameters) << Keyword(c.condition);
    const auto command = BuildCondition(CommandFilter(c.condition, ValuesFor(c.condition)));
    EXPECT_EQ(command.text, c.command_form) << Keyword(c.condition);
    Names command_parameters;
    // The name is copied because replace changes it in place. 15 is the length of
    // "descricao_age_0", so "FIRST_VALUE_descricao_age_0" turns into "FIRST_VALUE_COMMAND_1" and
    // "descricao_age_0_2" into "COMMAND_1_2". A name lacking that base would make replace throw.
    for (auto name : c.field_parameters) {
      command_parameters.push_back(name.replace(name.find("descricao_age_0"), 15, "COMMAND_1"));
    }
    EXPECT_EQ(ParameterNames(command), command_parameters) << Keyword(c.condition);
  }
}

TEST(SqlConditionTest, ParametersTakeTheirValuesByIndex) {
  const auto list = BuildCondition(FieldFilter(C::SEQUENCIA, kThree));
  // Must be an ASSERT, since the loop below indexes three elements and would read past the end of
  // a shorter list.
  ASSERT_EQ(list.parameters.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(list.parameters[i].value_index, i);
  const auto interval = BuildCondition(FieldFilter(C::INTERVALO, kTwo));
  EXPECT_EQ(interval.parameters[0].value_index, 0u);
  EXPECT_EQ(interval.parameters[1].value_index, 1u);
}

TEST(SqlConditionTest, StoredFragmentIsNeverAPattern) {
  struct Case {
    const char* fragment;
    C condition;
    const char* expected;
  };
  // Each fragment holds something a text substitution could mistake for its own syntax: percent
  // signs, a name starting with MACRO_, or two question marks, both of which receive the condition
  // with the same parameter. A fragment without a question mark is used whole, and its condition
  // adds nothing.
  const Case cases[] = {
      {"upper(x) like '%%s%d'?", C::COMECE, " and upper(x) like '%%s%d'  like :COMMAND_1 || '%'"},
      {"x? or y?", C::IGUAL, " and x = :COMMAND_1 or y = :COMMAND_1"},
      {"MACRO_x?", C::INTERVALO, " and MACRO_x  between :FIRST_VALUE_COMMAND_1 and :SECOND_VALUE_COMMAND_1"},
      {"situacao_age = 'A'", C::IGUAL, " and situacao_age = 'A'"},
  };
  for (const auto& c : cases) {
    Filter filter = CommandFilter(c.condition, kTwo);
    filter.field_name = c.fragment;
    EXPECT_EQ(BuildCondition(filter).text, c.expected) << c.fragment;
  }
}

TEST(SqlConditionTest, InlineValuesAreQuotedLiterals) {
  struct Case {
    Filter filter;
    const char* expected;
  };
  // Eleven values are needed to reach the name descricao_age_0_10, which begins with
  // descricao_age_0_1. Replacing the shorter name inside the longer one would give '1'0 instead of
  // '10'.
  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i)
    eleven.push_back(std::to_string(i));
  // Quotes inside a value are doubled, so O'Brien becomes 'O''Brien'. The value ":descricao_age_0"
  // looks like the placeholder it replaces and must come out as a literal, not be substituted a
  // second time.
  const Case cases[] = {
      {FieldFilter(C::IGUAL, {"O'Brien"}), " and age.descricao_age = 'O''Brien'"},
      {FieldFilter(C::CONTENHA, {"x' or '1'='1"}), " and age.descricao_age  like '%' || 'x'' or ''1''=''1' || '%'"},
      {FieldFilter(C::INTERVALO, {"1", "9"}), " and age.descricao_age  between '1' and '9'"},
      {FieldFilter(C::SEQUENCIA, eleven),
       " and age.descricao_age  in ('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '10') "},
      {FieldFilter(C::NULO, {}), " and age.descricao_age is null "},
      {FieldFilter(C::IGUAL, {":descricao_age_0"}), " and age.descricao_age = ':descricao_age_0'"},
      {CommandFilter(C::IGUAL, {"a"}), " and age.valor_age = 'a'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InlineValues(BuildCondition(c.filter), c.filter.filters), c.expected) << c.expected;
  }
}

TEST(SqlConditionTest, ItemsLackingValuesAreRejectedWithTheirText) {
  struct Case {
    Filter filter;
    const char* message;  // empty: accepted
  };
  // Messages rebuild the item from its name, keyword and whatever values it has, so an interval
  // with one value reads "gap,1". The months 0 and 13 lie just outside the accepted range and 12
  // on its edge. A third value for an interval is accepted, as the condition reads only the first
  // two.
  const Case cases[] = {
      {FieldFilter(C::MAIOR, {}),
       R"([RequestParams] The item "age.descricao_age,gt" lacks the value its condition needs)"},
      {FieldFilter(C::IGUAL, {}),
       R"([RequestParams] The item "age.descricao_age,eq" lacks the value its condition needs)"},
      {FieldFilter(C::CONTENHA, {}),
       R"([RequestParams] The item "age.descricao_age,c" lacks the value its condition needs)"},
      {FieldFilter(C::ANO_IGUAL, {}),
       R"([RequestParams] The item "age.descricao_age,yeq" lacks the value its condition needs)"},
      {FieldFilter(C::INTERVALO, {"1"}),
       R"([RequestParams] The item "age.descricao_age,gap,1" needs two values for its interval)"},
      {FieldFilter(C::INTERVALO_NAO, {}),
       R"([RequestParams] The item "age.descricao_age,ngap" needs two values for its interval)"},
      {FieldFilter(C::SEQUENCIA, {}),
       R"([RequestParams] The item "age.descricao_age,seq" needs at least one value for its list)"},
      {FieldFilter(C::MES_IGUAL, {"13"}),
       R"([RequestParams] The item "age.descricao_age,meq,13" names no month from 1 to 12)"},
      {FieldFilter(C::MES_IGUAL, {"0"}),
       R"([RequestParams] The item "age.descricao_age,meq,0" names no month from 1 to 12)"},
      {CommandFilter(C::MENOR, {}), R"([RequestParams] The item "7,lt" lacks the value its condition needs)"},
      {FieldFilter(C::MES_IGUAL, {"12"}), ""},
      {FieldFilter(C::NULO, {}), ""},
      {FieldFilter(C::NAO_NULO, {}), ""},
      {FieldFilter(C::SEQUENCIA, {"1"}), ""},
      {FieldFilter(C::INTERVALO, {"1", "2", "3"}), ""},
  };
  for (const auto& c : cases) {
    if (*c.message == '\0') {
      EXPECT_NO_THROW(RequireValues(c.filter)) << ItemText(c.filter);
      continue;
    }
    try {
      RequireValues(c.filter);
      // ADD_FAILURE records the failure without throwing by default, so the handler below does not
      // catch it and the loop goes on to the next case.
      ADD_FAILURE() << "accepted " << ItemText(c.filter);
    } catch (const status::Error& e) {
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Text that is no integer fails in the conversion, before the 1 to 12 range can apply, and so
// gives a different message from 13 or 0.
TEST(SqlConditionTest, MonthThatIsNoIntegerIsAConversionError) {
  try {
    RequireValues(FieldFilter(C::MES_IGUAL, {"março"}));
    ADD_FAILURE();
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'março' is not a valid integer value");
  }
}

}  // namespace
}  // namespace params
