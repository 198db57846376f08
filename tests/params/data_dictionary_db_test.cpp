// The data dictionary's questions answered from a real flow-control database: the rows its script records for
// the schedule tables and rows each test adds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "params/data_dictionary.h"
#include "platform/db/connection_manager.h"
#include "support/db_test.h"
#include "support/deployment_credentials.h"

namespace params {
namespace {

// Gives each test a database holding the dictionary script's own rows plus the rows of SetUp. The
// rows go in through fluxo_ and are read by dictionary_ through a Connection object of its own.
class DataDictionaryDbTest : public support::DbConnectionsTest {
 protected:
  void SetUp() override {
    // Parents come before the rows that refer to them. NOME_PES and TIPO_PES exist under both
    // pessoa and Cliente, so a question that names no table has to choose between them. Table
    // vazia has no attributes and a null description, and TIPO_PES of pessoa has a description of
    // blanks only. Rule 941 belongs to attribute 902 and rule 942 to 901, so ordering by rule and
    // ordering by attribute give different results.
    for (const char* sql : {
             "insert into doc_dicionario_tabela (id_tbl, nome_tbl, descricao_tbl, cadastro_obrigatorio_tbl) "
             "values (900, 'pessoa', 'Pessoa Física', 'S')",
             "insert into doc_dicionario_tabela (id_tbl, nome_tbl, descricao_tbl) values (910, 'vazia', null)",
             "insert into doc_dicionario_tabela (id_tbl, nome_tbl, descricao_tbl) values (920, 'Cliente', 'Cliente')",
             "insert into doc_dicionario_atributo (id_atr, id_tbl_atr, nome_atr, descricao_atr, metodo_pesquisa_atr, "
             "mascara_atr, tipo_atr, nome_enum_atr, visivel_alteracao_lote_atr, qtd_zero_esquerda_atr) "
             "values (901, 900, 'NOME_PES', 'Nome', 'contem', '@', 'C', null, 'S', 0)",
             "insert into doc_dicionario_atributo (id_atr, id_tbl_atr, nome_atr, descricao_atr, nome_enum_atr, "
             "qtd_zero_esquerda_atr) values (902, 900, 'TIPO_PES', '  ', 'TTipoPessoa', 3)",
             "insert into doc_dicionario_atributo (id_atr, id_tbl_atr, nome_atr, descricao_atr) "
             "values (921, 920, 'NOME_PES', 'Nome do cliente')",
             "insert into doc_dicionario_atributo (id_atr, id_tbl_atr, nome_atr, descricao_atr, nome_enum_atr) "
             "values (922, 920, 'TIPO_PES', 'Tipo do cliente', 'TTipoCliente')",
             "insert into doc_filtro_atributo (id_fat, id_atr_fat, sql_fat, descricao_fat) "
             "values (930, 901, 'p.nome_pes ?', ' Nome da pessoa ')",
             "insert into doc_atributo_obrigatorio (id_aob, id_atr_aob, mensagem_aob, permite_zero_aob) "
             "values (941, 902, 'Informe o tipo.', 'N')",
             "insert into doc_atributo_obrigatorio (id_aob, id_atr_aob, mensagem_aob, permite_zero_aob) "
             "values (942, 901, 'Informe o nome.', 'S')",
             "insert into doc_atributo_obrigatorio_flag (id_aof, id_aob_aof, id_atr_aof, tipo_flag_aof, valor_aof, "
             "login_inc_aof, dta_inc_aof) values (951, 942, 902, '0', 'F', 'ana', '2024-02-01 10:30:00')",
             "insert into doc_atributo_obrigatorio_flag (id_aof, id_aob_aof, id_atr_aof, tipo_flag_aof) "
             "values (952, 942, 901, '3')",
         }) {
      db::Query query(&fluxo_);
      query.Sql().Add(sql);
      query.ExecSQL();
    }
  }

  // An id the dictionary's own script gave.
  std::string SeededId(const std::string& sql) {
    // Looks the id up because the script's ids are not fixed here, unlike the 900s of SetUp. The
    // query must find a row: the first column of the first one is the answer.
    db::Query query(&fluxo_);
    query.Sql().Add(sql);
    query.Open();
    return query.Fields(0).AsString();
  }

  // Every row from the first, columns joined by "|", rows by ";".
  static std::string Dump(db::Query& query) {
    std::string text;
    // Rewinds first, since a dataset may be handed over standing on its last row. Null and empty
    // fields both appear as nothing between the bars, as in "910||", and a result without rows
    // gives an empty text.
    for (query.First(); !query.Eof(); query.Next()) {
      if (!text.empty()) text += ";";
      for (size_t i = 0; i < query.FieldCount(); ++i) {
        if (i > 0) text += '|';
        text += query.Fields(i).AsString();
      }
    }
    return text;
  }

  db::Connection fluxo_{"fluxo", manager_};
  // The dictionary owns this connection. Both connections refer to manager_, which belongs to the
  // base class and so outlives them.
  DataDictionary dictionary_{std::make_unique<db::Connection>("fluxo", manager_)};
};

TEST_F(DataDictionaryDbTest, OperationsAnswerFromTheDictionary) {
  // Each question is turned into a text so that ids, flags, names and whole datasets fit one
  // table: booleans come out as "1" or "0", datasets through Dump.
  struct Case {
    const char* name;
    std::function<std::string(DataDictionary&)> ask;
    std::string expected;
  };
  using D = DataDictionary;
  // These three ids come from the database at run time and are spliced into the expected texts
  // below.
  const std::string agendamento = SeededId("select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'");
  const std::string descricao = SeededId("select id_atr from doc_dicionario_atributo where nome_atr = 'DESCRICAO_AGE'");
  const std::string callback = SeededId("select id_atr from doc_dicionario_atributo where nome_atr = 'CALLBACK_AGE'");
  // Upper and lower case matter differently per question. GetTableId finds the stored "Cliente"
  // when asked for "cliente", yet finds nothing for "PESSOA", while GetAttributeId wants both
  // names exactly as stored. An unknown name answers "0" or an empty text, except that an
  // attribute description falls back to the attribute's name, also when the stored description is
  // blank. GetAttributes and GetTableAttributes return that blank description unchanged.
  const Case cases[] = {
      {"table id", [](D& d) { return std::to_string(d.GetTableId("pessoa")); }, "900"},
      {"table id of a stored mixed-case name", [](D& d) { return std::to_string(d.GetTableId("cliente")); }, "920"},
      {"table id in upper case", [](D& d) { return std::to_string(d.GetTableId("PESSOA")); }, "0"},
      {"table id unknown", [](D& d) { return std::to_string(d.GetTableId("nada")); }, "0"},
      {"seeded table id", [](D& d) { return std::to_string(d.GetTableId("agendamento")); }, agendamento},
      {"suffix", [](D& d) { return d.GetTableSuffix(900); }, "PES"},
      {"seeded suffix", [&](D& d) { return d.GetTableSuffix(std::stoi(agendamento)); }, "AGE"},
      {"suffix without attributes", [](D& d) { return d.GetTableSuffix(910); }, ""},
      {"table description", [](D& d) { return d.GetTableDescription("pessoa"); }, "Pessoa Física"},
      {"seeded table description", [](D& d) { return d.GetTableDescription("agendamento_hora"); },
       "Horário do agendamento"},
      {"table description unknown", [](D& d) { return d.GetTableDescription("nada"); }, ""},
      {"attribute id", [](D& d) { return std::to_string(d.GetAttributeId("TIPO_PES", "Cliente")); }, "922"},
      {"attribute id is exact", [](D& d) { return std::to_string(d.GetAttributeId("tipo_pes", "pessoa")); }, "0"},
      {"attribute id table is exact", [](D& d) { return std::to_string(d.GetAttributeId("TIPO_PES", "cliente")); },
       "0"},
      {"registration required", [](D& d) { return std::to_string(d.IsRegistrationRequired("pessoa")); }, "1"},
      {"registration not required", [](D& d) { return std::to_string(d.IsRegistrationRequired("Cliente")); }, "0"},
      {"registration of an unknown table", [](D& d) { return std::to_string(d.IsRegistrationRequired("nada")); }, "0"},
      {"attribute description in a table", [](D& d) { return d.GetAttributeDescription("Cliente", "NOME_PES"); },
       "Nome do cliente"},
      {"blank attribute description in a table", [](D& d) { return d.GetAttributeDescription("pessoa", "TIPO_PES"); },
       "TIPO_PES"},
      {"unknown attribute in a table", [](D& d) { return d.GetAttributeDescription("pessoa", "NADA"); }, "NADA"},
      {"attribute description of the first table", [](D& d) { return d.GetAttributeDescription("NOME_PES"); }, "Nome"},
      {"seeded attribute description", [](D& d) { return d.GetAttributeDescription("agendamento", "STATUS_AGE"); },
       "Situação"},
      {"enumeration of the first attribute", [](D& d) { return d.GetEnumName("TIPO_PES"); }, "TTipoPessoa"},
      {"no enumeration", [](D& d) { return d.GetEnumName("NOME_PES"); }, ""},
      {"command SQL", [](D& d) { return d.GetCommandSQL("930"); }, "p.nome_pes ?"},
      {"unknown command SQL", [](D& d) { return d.GetCommandSQL("999"); }, ""},
      {"command attribute", [](D& d) { return d.GetCommandAttribute("930"); }, "NOME_PES"},
      {"command description trimmed", [](D& d) { return d.GetCommandDescription("930"); }, "Nome da pessoa"},
      {"attributes of a table", [](D& d) { return Dump(*d.GetAttributes(900)); },
       "901|900|NOME_PES|Nome|contem|@|C||S|0;902|900|TIPO_PES|  ||||TTipoPessoa|N|3"},
      {"attributes of a table without any", [](D& d) { return Dump(*d.GetAttributes(910)); }, ""},
      {"table with its attributes", [](D& d) { return Dump(*d.GetTableAttributes("pessoa")); },
       "900|NOME_PES|Nome;900|TIPO_PES|  "},
      {"table without attributes", [](D& d) { return Dump(*d.GetTableAttributes("vazia")); }, "910||"},
      {"unknown table with attributes", [](D& d) { return Dump(*d.GetTableAttributes("nada")); }, ""},
      {"required attributes in recorded order", [](D& d) { return Dump(*d.GetRequiredAttributes("pessoa")); },
       "Informe o tipo.|902|TIPO_PES|Pessoa Física|N;Informe o nome.|901|NOME_PES|Pessoa Física|S"},
      {"seeded required attributes", [](D& d) { return Dump(*d.GetRequiredAttributes("agendamento")); },
       "Informe a descrição do agendamento.|" + descricao +
           "|DESCRICAO_AGE|Agendamento|S;Informe a URL de callback do agendamento.|" + callback +
           "|CALLBACK_AGE|Agendamento|S"},
      {"required conditions of an attribute", [](D& d) { return Dump(*d.GetRequiredConditions(901)); },
       "951|942|902|0|F|ana|2024-02-01 10:30:00|||TIPO_PES;952|942|901|3||||||NOME_PES"},
      {"attribute without conditions", [](D& d) { return Dump(*d.GetRequiredConditions(902)); }, ""},
  };
  // All questions run on the same dictionary_, so each must leave it usable for the next.
  // GetTableAttributes separates two cases: a table without attributes still gives one row with
  // empty attribute columns, while an unknown table gives no row.
  for (const auto& c : cases) {
    EXPECT_EQ(c.ask(dictionary_), c.expected) << c.name;
  }
}

// Whoever receives this dataset must call First before walking it: a loop that only tests Eof
// would end at once.
TEST_F(DataDictionaryDbTest, RequiredAttributesStandOnTheirLastRow) {
  const auto rules = dictionary_.GetRequiredAttributes("pessoa");
  EXPECT_TRUE(rules->Eof());
  EXPECT_EQ(rules->RecordCount(), 2u);
  // Record numbers count from 1, so 2 is the last of the two rules.
  EXPECT_EQ(rules->RecNo(), 2u);
  // The fields can still be read although Eof is true, and they belong to rule 942, the last one
  // recorded.
  EXPECT_EQ(rules->FieldByName("mensagem_aob").AsString(), "Informe o nome.");
}

TEST_F(DataDictionaryDbTest, BlankCommandIdAsksNothing) {
  // A definition that leads nowhere: any statement would fail.
  db::ConnectionManager empty;
  // Building the dictionary must not connect, since the manager has no definition called
  // "nowhere".
  DataDictionary unreachable(std::make_unique<db::Connection>("nowhere", empty));
  EXPECT_EQ(unreachable.GetCommandSQL(""), "");
  // A tab counts as blank as well as a space.
  EXPECT_EQ(unreachable.GetCommandSQL(" \t"), "");
  // Proves the two checks above: with a real id the same dictionary does reach for its connection
  // and fails, so the blank ids returned before that point.
  EXPECT_ANY_THROW(unreachable.GetCommandSQL("1"));
}

// Follows the whole path from a setup file to an answer, using none of the fixture's connections.
TEST_F(DataDictionaryDbTest, NewReachesTheFlowControlDatabaseOfTheSetupFile) {
  const auto setup_file = db_.WriteSetupFile();
  db::ConnectionManager manager;
  // The lambda holds its own copy of the path, so the factory can ask for it at any time. The
  // fresh manager starts without the fixture's definitions, so what the dictionary needs has to
  // come through the factory.
  const data::ConnectionFactory factory([setup_file] { return setup_file; }, manager, support::DeploymentCredentials());
  const auto dictionary = DataDictionary::New(factory);
  // The pessoa row was inserted by SetUp, so finding it shows that the setup file leads to the
  // same database.
  EXPECT_EQ(dictionary->GetTableDescription("pessoa"), "Pessoa Física");
}

}  // namespace
}  // namespace params
