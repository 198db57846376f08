// Required-attribute rules read from a real flow-control database and checked on rows of a real table in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/required_field.h"
#include "params/value_conversion.h"
#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "support/db_test.h"

namespace params {
namespace {

// One condition of a rule. As the cases below show, kind 0 asks for an equal value, 1 for a
// different one, 2 for null, 3 for not null and 4 for a text of the given length; another kind
// asks for a length that differs.
struct ConditionSpec {
  const char* attribute;
  const char* kind;
  const char* value;  // nullptr: null
};

// A rule that makes an attribute required. The members are bare pointers, so text built at run
// time must outlive the spec. With allows_zero "N" a zero counts as missing, and without
// conditions the rule applies to each row.
struct RuleSpec {
  const char* attribute;
  const char* message;
  const char* allows_zero;
  std::vector<ConditionSpec> conditions;
};

// Turns a text into an SQL literal: a null pointer becomes the keyword null without quotes, and a
// quote inside the text is doubled, so O'Brien becomes 'O''Brien'.
std::string Quoted(const char* text) {
  if (text == nullptr) return "null";
  std::string quoted = "'";
  for (const char* c = text; *c != '\0'; ++c)
    quoted += *c == '\'' ? std::string("''") : std::string(1, *c);
  return quoted + "'";
}

// Keeps the rules and the checked rows in one database. A test first calls Describe to write the
// rules, then Rows to fill and open the table, and then hands the open query to RequiredField
// together with dictionary_.
class RequiredFieldDbTest : public support::DbConnectionsTest {
 protected:
  void SetUp() override {
    Exec(
        "create table pessoa (id integer not null primary key, nome varchar(40), "
        "doc varchar(20), tipo varchar(1), idade integer, "
        "valor numeric(10, 2), obs varchar(20))");
  }

  // A query of its own for each statement leaves rows_ and its open result alone.
  void Exec(const std::string& sql) {
    db::Query query(&fluxo_);
    query.Sql().Add(sql);
    query.ExecSQL();
  }

  // The table "pessoa" in the dictionary with one attribute per column and FALTA, which no dataset holds; then
  // the rules in the order given.
  void Describe(const char* required_flag, const char* description, const std::vector<RuleSpec>& rules) {
    // The id 900 ties the table to its attributes and is repeated in AttributeId, so the places
    // must change together.
    Exec(
        "insert into doc_dicionario_tabela (id_tbl, nome_tbl, descricao_tbl, cadastro_obrigatorio_tbl) values (900, "
        "'pessoa', " +
        Quoted(description) + ", " + Quoted(required_flag) + ")");
    // The attributes have to exist before the rules, since a rule finds its attribute by name and
    // a subselect without a match would give null.
    const char* attributes[] = {"NOME", "DOC", "TIPO", "IDADE", "VALOR", "OBS", "FALTA"};
    for (const char* attribute : attributes) {
      Exec("insert into doc_dicionario_atributo (id_tbl_atr, nome_atr) values (900, " + Quoted(attribute) + ")");
    }
    for (const RuleSpec& rule : rules) {
      Exec("insert into doc_atributo_obrigatorio (id_atr_aob, mensagem_aob, permite_zero_aob) values (" +
           AttributeId(rule.attribute) + ", " + Quoted(rule.message) + ", " + Quoted(rule.allows_zero) + ")");
      for (const ConditionSpec& condition : rule.conditions) {
        // The rule's id is generated by the database, so the highest one is taken as the rule just
        // inserted. The conditions must therefore be written before the next rule.
        Exec(
            "insert into doc_atributo_obrigatorio_flag (id_aob_aof, id_atr_aof, tipo_flag_aof, valor_aof) values "
            "((select max(id_aob) from doc_atributo_obrigatorio), " +
            AttributeId(condition.attribute) + ", " + Quoted(condition.kind) + ", " + Quoted(condition.value) + ")");
      }
    }
  }

  // Returns SQL text, not an id: a bracketed subselect that the database evaluates inside the
  // surrounding insert.
  static std::string AttributeId(const char* attribute) {
    return "(select id_atr from doc_dicionario_atributo where id_tbl_atr = 900 and nome_atr = " + Quoted(attribute) +
           ")";
  }

  // Rows of "pessoa" from column values after the id ("'Ana', null, ..."), read back in id order.
  db::Query& Rows(const std::vector<std::string>& rows, const char* columns = "*") {
    // Ids count from 1 in the order given, so with the ordering by id the row numbers in the
    // expected messages match the position in the list. The entries are pasted in as raw SQL, with
    // their quotes and nulls written by the caller.
    for (size_t i = 0; i < rows.size(); ++i) {
      Exec("insert into pessoa (id, nome, doc, tipo, idade, valor, obs) values (" + std::to_string(i + 1) + ", " +
           rows[i] + ")");
    }
    // The text is appended to a query that lives as long as the fixture, so Rows is meant to be
    // called once per test.
    rows_.Sql().Add(std::string("select ") + columns + " from pessoa order by id");
    rows_.Open();
    return rows_;
  }

  db::Connection fluxo_{"fluxo", manager_};
  // Declared after fluxo_, whose address it takes, so that it is built later and destroyed
  // earlier.
  db::Query rows_{&fluxo_};
  // The dictionary owns a second Connection object under the same name; the rules are written
  // through fluxo_ and read back through this one.
  DataDictionary dictionary_{std::make_unique<db::Connection>("fluxo", manager_)};
};

struct ValidateCase {
  const char* name;
  std::vector<RuleSpec> rules;
  std::string row;
  const char* messages;  // the envelope's messages as JSON
};

// Values for nome, doc, tipo, idade, valor and obs, in the order of the insert in Rows. None is
// null, blank or zero, so a rule on any of these columns is satisfied.
const char* const kComplete = "'Ana', '123', 'F', 30, 1.5, 'x'";

// Null, an empty text and blanks alone count as missing, and errors come out from the last rule to
// the first. In conditions an empty text is not null, so '' fails kind 2 and meets kind 3. Lengths
// are taken after trimming and in characters: "João" counts 4, though it has 5 bytes in UTF-8. The
// text "0,00" is read as zero, while "abc" is simply a present value. The final case shows that a
// filled attribute skips its conditions, as testing the absent FALTA would throw.
const ValidateCase kValidateCases[] = {
    {"complete", {{"NOME", "Informe o nome.", "S", {}}, {"DOC", "Informe o documento.", "S", {}}}, kComplete, "null"},
    {"reverse_order",
     {{"NOME", "Informe o nome.", "S", {}}, {"DOC", "Informe o documento.", "S", {}}},
     "null, '  ', 'F', 30, 1.5, 'x'",
     R"([{"field":"DOC","error":"Informe o documento."},{"field":"NOME","error":"Informe o nome."}])"},
    {"message_trimmed",
     {{"NOME", "  Informe o nome. ", "S", {}}},
     "'', '1', 'F', 30, 1.5, 'x'",
     R"([{"field":"NOME","error":"Informe o nome."}])"},
    {"zero_allowed", {{"IDADE", "Informe a idade.", "S", {}}}, "'Ana', '1', 'F', 0, 1.5, 'x'", "null"},
    {"zero_refused",
     {{"IDADE", "Informe a idade.", "N", {}}},
     "'Ana', '1', 'F', 0, 1.5, 'x'",
     R"([{"field":"IDADE","error":"Informe a idade."}])"},
    {"zero_refused_decimal",
     {{"VALOR", "Informe o valor.", "N", {}}},
     "'Ana', '1', 'F', 3, 0.00, 'x'",
     R"([{"field":"VALOR","error":"Informe o valor."}])"},
    {"nonzero_with_zero_refused", {{"IDADE", "Informe a idade.", "N", {}}}, kComplete, "null"},
    {"zero_text_refused",
     {{"DOC", "Informe o documento.", "N", {}}},
     "'Ana', '0,00', 'F', 30, 1.5, 'x'",
     R"([{"field":"DOC","error":"Informe o documento."}])"},
    {"word_with_zero_refused_is_present",
     {{"DOC", "Informe o documento.", "N", {}}},
     "'Ana', 'abc', 'F', 3, 1, 'x'",
     "null"},
    {"attribute_outside_the_dataset", {{"FALTA", "Informe a falta.", "S", {}}}, kComplete, "null"},
    {"equal_holds",
     {{"DOC", "CNPJ.", "S", {{"TIPO", "0", "J"}}}},
     "'Ana', null, 'J', 30, 1.5, 'x'",
     R"([{"field":"DOC","error":"CNPJ."}])"},
    {"equal_fails", {{"DOC", "CNPJ.", "S", {{"TIPO", "0", "J"}}}}, "'Ana', null, 'F', 30, 1.5, 'x'", "null"},
    {"different_holds",
     {{"DOC", "CPF.", "S", {{"TIPO", "1", "J"}}}},
     "'Ana', null, 'F', 30, 1.5, 'x'",
     R"([{"field":"DOC","error":"CPF."}])"},
    {"different_fails", {{"DOC", "CPF.", "S", {{"TIPO", "1", "J"}}}}, "'Ana', null, 'J', 30, 1.5, 'x'", "null"},
    {"null_holds",
     {{"DOC", "Sem obs.", "S", {{"OBS", "2", nullptr}}}},
     "'Ana', null, 'F', 30, 1.5, null",
     R"([{"field":"DOC","error":"Sem obs."}])"},
    {"null_fails", {{"DOC", "Sem obs.", "S", {{"OBS", "2", nullptr}}}}, "'Ana', null, 'F', 30, 1.5, ''", "null"},
    {"not_null_holds",
     {{"DOC", "Com obs.", "S", {{"OBS", "3", nullptr}}}},
     "'Ana', null, 'F', 30, 1.5, ''",
     R"([{"field":"DOC","error":"Com obs."}])"},
    {"not_null_fails", {{"DOC", "Com obs.", "S", {{"OBS", "3", nullptr}}}}, "'Ana', null, 'F', 30, 1.5, null", "null"},
    {"length_holds_on_trimmed_text",
     {{"DOC", "Nome curto.", "S", {{"NOME", "4", "3"}}}},
     "' Ana  ', null, 'F', 30, 1.5, 'x'",
     R"([{"field":"DOC","error":"Nome curto."}])"},
    {"length_counts_characters",
     {{"DOC", "Nome curto.", "S", {{"NOME", "4", "4"}}}},
     "'João', null, 'F', 30, 1.5, 'x'",
     R"([{"field":"DOC","error":"Nome curto."}])"},
    {"length_fails",
     {{"DOC", "Nome curto.", "S", {{"NOME", "4", "3"}}}},
     "'Ana Maria', null, 'F', 30, 1.5, 'x'",
     "null"},
    {"length_differs_holds",
     {{"DOC", "Nome longo.", "S", {{"NOME", "5", "3"}}}},
     "'Ana Maria', null, 'F', 30, 1.5, 'x'",
     R"([{"field":"DOC","error":"Nome longo."}])"},
    {"other_kind_is_length_differs",
     {{"DOC", "Nome longo.", "S", {{"NOME", "X", "3"}}}},
     "'Ana', null, 'F', 30, 1.5, 'x'",
     "null"},
    {"all_conditions_hold",
     {{"DOC", "CNPJ sem obs.", "S", {{"TIPO", "0", "J"}, {"OBS", "2", nullptr}}}},
     "'Ana', null, 'J', 30, 1.5, null",
     R"([{"field":"DOC","error":"CNPJ sem obs."}])"},
    {"one_condition_fails",
     {{"DOC", "CNPJ sem obs.", "S", {{"TIPO", "0", "J"}, {"OBS", "2", nullptr}}}},
     "'Ana', null, 'J', 30, 1.5, 'x'",
     "null"},
    {"present_value_needs_no_conditions", {{"DOC", "CNPJ.", "S", {{"FALTA", "0", "J"}}}}, kComplete, "null"},
};

class ValidateTest : public RequiredFieldDbTest, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(ValidateTest, ReportsTheMissingAttributesOfTheCurrentRow) {
  const ValidateCase& c = GetParam();
  Describe("N", "Pessoa", c.rules);
  db::Query& rows = Rows({c.row});
  // Comparing the dumped JSON checks the order of the errors as well as their content; an envelope
  // without messages dumps as "null".
  EXPECT_EQ(RequiredField(dictionary_).Validate(rows, "pessoa").Messages().dump(), c.messages);
}

// The name of each case becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ValidateTest, ::testing::ValuesIn(kValidateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A whole set of rows checked at once. The flag "S" makes an empty table an error in itself, and
// the description heads each message in place of a field name.
struct RecordsCase {
  const char* name;
  const char* required_flag;
  const char* description;
  std::vector<RuleSpec> rules;
  std::vector<std::string> rows;
  const char* messages;
};

// The blanks around the first message are deliberate: the expected texts show it trimmed.
const std::vector<RuleSpec> kNameAndDoc = {{"NOME", " Informe o nome. ", "S", {}},
                                           {"DOC", "Informe o documento.", "S", {}}};

// The heading is the trimmed description with the row's number from 1, so the middle row of three
// gives "Pessoa Física (2)". A blank description drops the number too. Inside one error the
// messages follow the order of the rules, the reverse of what Validate gives. The message for an
// empty table puts the description in lower case, accented letters included, and percent marks in
// a description stay plain text.
const RecordsCase kRecordsCases[] = {
    {"empty_required_table",
     "S",
     "Área de Atuação",
     kNameAndDoc,
     {},
     R"([{"error":"É obrigatório informar ao menos um registro para área de atuação"}])"},
    {"empty_optional_table", "N", "Área de Atuação", kNameAndDoc, {}, "null"},
    {"complete_rows", "S", "Pessoa Física", kNameAndDoc, {kComplete, kComplete}, "null"},
    {"second_of_three_misses_two",
     "N",
     "Pessoa Física",
     kNameAndDoc,
     {kComplete, "null, ' ', 'F', 30, 1.5, 'x'", kComplete},
     R"([{"error":"Pessoa Física (2)\r\n  Informe o nome.\r\n  Informe o documento."}])"},
    {"first_and_third_miss",
     "N",
     "Pessoa Física",
     kNameAndDoc,
     {"null, '1', 'F', 30, 1.5, 'x'", kComplete, "'Ana', null, 'F', 30, 1.5, 'x'"},
     R"([{"error":"Pessoa Física (1)\r\n  Informe o nome."},{"error":"Pessoa Física (3)\r\n  Informe o documento."}])"},
    {"description_with_format_marks",
     "N",
     " Taxa de 100% (%d) %s ",
     kNameAndDoc,
     {"null, '1', 'F', 30, 1.5, 'x'"},
     R"([{"error":"Taxa de 100% (%d) %s (1)\r\n  Informe o nome."}])"},
    {"blank_description",
     "N",
     " ",
     kNameAndDoc,
     {"null, '1', 'F', 30, 1.5, 'x'"},
     R"([{"error":"\r\n  Informe o nome."}])"},
    {"conditions_per_row",
     "N",
     "Pessoa",
     {{"DOC", "CNPJ.", "S", {{"TIPO", "0", "J"}}}},
     {"'Ana', null, 'F', 30, 1.5, 'x'", "'Ana', null, 'J', 30, 1.5, 'x'"},
     R"([{"error":"Pessoa (2)\r\n  CNPJ."}])"},
};

class ValidateRecordsTest : public RequiredFieldDbTest, public ::testing::WithParamInterface<RecordsCase> {};

TEST_P(ValidateRecordsTest, ReportsOneErrorPerIncompleteRow) {
  const RecordsCase& c = GetParam();
  Describe(c.required_flag, c.description, c.rules);
  db::Query& rows = Rows(c.rows);
  response::Response response;
  // The errors are added to a response owned by the caller instead of being returned, as Validate
  // does.
  RequiredField(dictionary_).ValidateRecords(rows, "pessoa", response);
  EXPECT_EQ(response.Messages().dump(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Rules, ValidateRecordsTest, ::testing::ValuesIn(kRecordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequiredFieldDbTest, MoreThanFiftyRulesAreAllRead) {
  constexpr int kRules = 60;
  std::vector<std::string> messages;
  for (int i = 1; i <= kRules; ++i)
    messages.push_back("Regra " + std::to_string(i) + ".");
  std::vector<RuleSpec> rules;
  // The messages are complete before the first pointer is taken; growing the vector afterwards
  // could move the strings and leave the earlier pointers dangling.
  for (const auto& message : messages)
    rules.push_back({"NOME", message.c_str(), "S", {}});
  Describe("N", "Pessoa", rules);
  // One row without a name breaks each of the 60 rules, so the number of messages equals the
  // number of rules read.
  db::Query& rows = Rows({"null, '1', 'F', 30, 1.5, 'x'"});

  const response::Response single = RequiredField(dictionary_).Validate(rows, "pessoa");
  ASSERT_EQ(single.Messages().size(), static_cast<size_t>(kRules));
  // Validate reports from the last rule backwards, whereas the single error of ValidateRecords
  // further down lists the same messages from 1 to 60.
  EXPECT_EQ(single.Messages().front()["error"], "Regra 60.");
  EXPECT_EQ(single.Messages().back()["error"], "Regra 1.");

  response::Response records;
  RequiredField(dictionary_).ValidateRecords(rows, "pessoa", records);
  std::string expected = "Pessoa (1)";
  for (const auto& message : messages)
    expected += "\r\n  " + message;
  ASSERT_EQ(records.Messages().size(), 1u);
  EXPECT_EQ(records.Messages()[0]["error"], expected);
}

TEST_F(RequiredFieldDbTest, BrokenConditionsFail) {
  // Both attributes are null in the row below, so neither rule can skip its condition. The later
  // one, on DOC, is tested first and fails on the length "abc" before the rule on NOME is reached.
  Describe("N", "Pessoa",
           {{"NOME", "Falta.", "S", {{"FALTA", "0", "x"}}}, {"DOC", "Comprimento.", "S", {{"NOME", "4", "abc"}}}});
  db::Query& all_columns = Rows({"null, null, 'F', 30, 1.5, 'x'"});
  try {
    RequiredField(dictionary_).Validate(all_columns, "pessoa");
    ADD_FAILURE() << "a length that is no integer";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
  }
  // Rules are read from the last: with the length gone, the rule on NOME tests FALTA, which no dataset holds.
  Exec("delete from doc_atributo_obrigatorio_flag where valor_aof = 'abc'");
  // The rule on DOC now has no condition and is merely reported as missing, so the check goes on
  // to the rule on NOME. The change of exception type shows that the rules were read again after
  // the delete.
  EXPECT_THROW(RequiredField(dictionary_).Validate(all_columns, "pessoa"), db::DatabaseError);
}

}  // namespace
}  // namespace params
