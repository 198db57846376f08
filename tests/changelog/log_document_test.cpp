// The parts of change-log documents that need no database: filters of a parameter set, the text-area names and
// the stored text.
#include "changelog/log_document.h"

#include <gtest/gtest.h>

#include "changelog/log_fields.h"

namespace changelog {
namespace {

using Json = nlohmann::ordered_json;

Json Filter(const char* campo, const char* valor) {
  return Change(campo, valor, std::nullopt, false);
}

TEST(LogDocumentTest, FiltersBecomeOneChangeEach) {
  const struct {
    const char* fields;
    Json expected;
  } cases[] = {
      {"status_age,eq,1;descricao_age,c,x",
       Json::array({Filter("status_age", "Igual 1"), Filter("descricao_age", "Que contenha x")})},
      {"id_age,gap,1,10", Json::array({Filter("id_age", "Intervalo 1, 10")})},
      {"id_age,seq,1,2,3", Json::array({Filter("id_age", "Conjunto 1, 2, 3")})},
      {"callback_age,nnull", Json::array({Filter("callback_age", "Que não seja nulo ")})},
      // A missing keyword reads as "eq"; a keyword in any letter case is that keyword; one that is none as "yeq".
      {"status_age", Json::array({Filter("status_age", "Igual ")})},
      {"status_age,EQ,1", Json::array({Filter("status_age", "Igual 1")})},
      {"dta_inc_age,foo,2024", Json::array({Filter("dta_inc_age", "Ano igual 2024")})},
      // An empty filter names no field.
      {"status_age,ne,2;", Json::array({Filter("status_age", "Diferente 2")})},
      {"", Json::array()},
  };
  for (const auto& c : cases) {
    Json changes = Json::array();
    AppendFilterChanges(c.fields, changes);
    EXPECT_EQ(changes, c.expected) << c.fields;
  }
}

TEST(LogDocumentTest, ChangeMembersKeepTheirOrder) {
  EXPECT_EQ(DocumentText(Change("Descrição", "velha", "nova", true)),
            R"({"campo":"Descrição","valor":"velha","novo":"nova","textArea":true})");
  EXPECT_EQ(DocumentText(Change("Código", "7", std::nullopt, false)),
            R"({"campo":"Código","valor":"7","textArea":false})");
}

TEST(LogDocumentTest, StoredTextIsUtf8WithMalformedBytesReplaced) {
  Json document = Json::object();
  document["valor"] = std::string(
      "a\xFF"
      "b\xC3");
  EXPECT_EQ(DocumentText(document),
            "{\"valor\":\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"}");
  EXPECT_EQ(DocumentText(Json::object()), "{}");
}

TEST(LogDocumentTest, TextAreaFieldsAreKnownInAnyLetterCase) {
  const struct {
    const char* name;
    bool text_area;
  } cases[] = {{"texto_ftr", true}, {"TEXTO_FTR", true}, {"Texto_Ftr", true},   {"json_ras", true},
               {"JSON_RAS", true},  {"texto", false},    {"texto_ftr_", false}, {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsTextArea(c.name), c.text_area) << c.name;
}

}  // namespace
}  // namespace changelog
