// The builder and the query language on real databases: values bound by their column's type and the statements
// run; the catalogue answering for columns the query does not list; stored commands and descriptions read from
// the data dictionary.
#include <gtest/gtest.h>

#include "params/params_handler.h"
#include "platform/db/connection_manager.h"
#include "platform/status/status.h"
#include "platform/web/request.h"
#include "support/db_test.h"
#include "support/repeated.h"

namespace params {
namespace {

using V = db::Value;

class SQLHandlerDbTest : public support::DbConnectionsTest {
 protected:
  // Creates one row whose values the cases below search for. The bigint value exceeds 32 bits and
  // the text holds a quote, so a binding that narrows or splices values would miss the row.
  void SetUp() override {
    Exec(agendamento_,
         "create table tipos (s smallint, i integer, b bigint, f double precision, d date, ts timestamp, "
         "tm time, v varchar(20), dta_ref date)");
    Exec(agendamento_,
         "insert into tipos values (1, 7, 9000000000, 1.5, '2024-02-01', '2024-02-01 10:30:00', '10:30:00', "
         "'O''Brien', '2024-03-05')");
  }

  static void Exec(db::Connection& connection, const std::string& sql) {
    db::Query query(&connection);
    query.Sql().Add(sql);
    query.ExecSQL();
  }

  // Moves to the last row before counting, so that the count covers the whole result and not just
  // the rows fetched so far.
  static size_t Rows(db::Query& query) {
    query.Open();
    query.Last();
    return query.RecordCount();
  }

  // Every call of the returned function opens a new connection to "fluxo" and hands its ownership
  // to the new DataDictionary. The lambda captures this, so it must not be called after the
  // fixture is gone.
  DataDictionaryMaker Dictionary() {
    return [this] { return std::make_unique<DataDictionary>(std::make_unique<db::Connection>("fluxo", manager_)); };
  }

  // These use manager_ from the base class, which is constructed before the members of this class,
  // so the order of initialization holds.
  db::Connection agendamento_{"agendamento", manager_};
  db::Connection fluxo_{"fluxo", manager_};
};

TEST_F(SQLHandlerDbTest, ValuesBindByTheirColumnType) {
  struct Case {
    const char* field;
    CondicaoFiltro condition;
    const char* value;
    V bound;
    const char* error;  // empty: bound and the statement finds the row
  };
  using C = CondicaoFiltro;
  const db::Date day{2024, 2, 1};
  // Limits are tested just past the type: 2147483648 is one more than an integer holds, and 70000
  // is beyond smallint's 32767. A comma works as the decimal mark, but "1.234,5" with both marks
  // is refused. TERMINE_NAO with "2" finds the row because the stored smallint is 1. For patterns,
  // a date is bound in its ISO form, so "01/02/2024" becomes "2024-02-01".
  const Case cases[] = {
      {"t.s", C::IGUAL, "1", V::SmallInt(1), ""},
      {"t.s", C::IGUAL, "70000", {}, "'70000' is not a valid integer value"},
      {"t.i", C::IGUAL, "7", V::Integer(7), ""},
      {"t.i", C::IGUAL, "7.5", {}, "'7.5' is not a valid integer value"},
      {"t.i", C::IGUAL, "2147483648", {}, "'2147483648' is not a valid integer value"},
      {"t.b", C::IGUAL, "9000000000", V::LargeInt(9000000000), ""},
      {"t.f", C::IGUAL, "1.5", V::Float(1.5), ""},
      {"t.f", C::IGUAL, "1,5", V::Float(1.5), ""},
      {"t.f", C::IGUAL, "1.234,5", {}, "'1.234,5' is not a valid floating point value"},
      {"t.d", C::IGUAL, "2024-02-01", V::FromDate(day), ""},
      {"t.d", C::IGUAL, "01.02.2024", V::FromDate(day), ""},
      {"t.d", C::IGUAL, "01/02/2024", V::FromDate(day), ""},
      {"t.d", C::IGUAL, "31/02/2024", {}, "'31/02/2024' is not a valid date"},
      {"t.d", C::IGUAL, "2024-02-01'--", {}, "'2024-02-01'--' is not a valid date"},
      {"t.ts", C::IGUAL, "01/02/2024 10:30", V::FromTimestamp({day, {10, 30, 0, 0}}), ""},
      {"t.ts", C::IGUAL, "2024-02-01 10:30:00", V::FromTimestamp({day, {10, 30, 0, 0}}), ""},
      {"t.ts", C::IGUAL, "01/02/2024 25:00", {}, "'01/02/2024 25:00' is not a valid date and time"},
      {"t.tm", C::IGUAL, "10:30", V::FromTime({10, 30, 0, 0}), ""},
      {"t.v", C::IGUAL, "O'Brien", V::String("O'Brien"), ""},
      {"t.v", C::CONTENHA, "Bri", V::String("Bri"), ""},
      // A pattern on a column that is not text matches the column's text, the value checked against its type.
      {"t.i", C::CONTENHA, "7", V::String("7"), ""},
      {"t.b", C::COMECE, "9000", V::String("9000"), ""},
      {"t.s", C::TERMINE_NAO, "2", V::String("2"), ""},
      {"t.d", C::COMECE, "01/02/2024", V::String("2024-02-01"), ""},
      {"t.ts", C::COMECE, "01/02/2024 10:30", V::String("2024-02-01 10:30:00"), ""},
      {"t.i", C::CONTENHA, "x", {}, "'x' is not a valid integer value"},
      {"t.d", C::MES_IGUAL, "2", V::Integer(2), ""},
      {"t.d", C::ANO_IGUAL, "2024", V::Integer(2024), ""},
  };
  for (const auto& c : cases) {
    db::Query query(&agendamento_);
    query.Sql().Add("select * from tipos t !filters");
    // A new query and handler for each case, because AddFilter changes the query it was given and
    // p_0 would otherwise carry over from the case before.
    SQLHandler handler({}, &query);
    const Filter filter{c.field, "", "p_0", "", c.condition, {c.value}};
    if (*c.error != '\0') {
      try {
        handler.AddFilter(filter);
        ADD_FAILURE() << c.field << " " << c.value;
      } catch (const status::Error& e) {
        EXPECT_EQ(e.GetKind(), status::Kind::kInvalid);
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      // The value is converted before the condition is added, so a refused filter leaves the macro
      // empty and the statement as it was.
      EXPECT_EQ(query.MacroByName("filters").GetValue(), "") << c.value;
      continue;
    }
    handler.AddFilter(filter);
    // Checks type and value together, then runs the statement: a value could compare equal here
    // and still be one the engine will not accept for that column.
    EXPECT_EQ(query.ParamByName("p_0").GetValue(), c.bound) << c.field << " " << c.value;
    EXPECT_EQ(Rows(query), 1u) << c.field << " " << c.value;
  }
}

TEST_F(SQLHandlerDbTest, CatalogueTypesColumnsTheQueryDoesNotList) {
  struct Case {
    const char* field;
    const char* value;
    bool find_data_type;
    V bound;
    const char* error;
  };
  // The same column and value bind as Integer or String depending on the flag. The names dta_ref
  // and dtnada are looked up even with the flag off, the first giving a date and the second an
  // error, while t.i with the flag off is bound as plain text.
  const Case cases[] = {
      {"t.i", "7", true, V::Integer(7), ""},
      {"t.i", "7", false, V::String("7"), ""},
      {"t.dta_ref", "05/03/2024", false, V::FromDate({2024, 3, 5}), ""},
      {"t.i", "x", true, {}, "'x' is not a valid integer value"},
      {"t.dtnada", "1", false, {}, "[RequestParams] No field was find in database with the name dtnada"},
      {"t.nada", "1", true, {}, "[RequestParams] No field was find in database with the name nada"},
  };
  for (const auto& c : cases) {
    db::Query query(&agendamento_);
    // Selects only t.v, so none of the columns in the cases can take its type from the query's own
    // fields.
    query.Sql().Add("select t.v from tipos t");
    SQLHandler handler({}, &query);
    handler.SetFindDataType(c.find_data_type);
    const Filter filter{c.field, "", "p_0", "", CondicaoFiltro::IGUAL, {c.value}};
    if (*c.error != '\0') {
      try {
        handler.AddFilter(filter);
        ADD_FAILURE() << c.field;
      } catch (const status::Error& e) {
        EXPECT_EQ(e.GetKind(), status::Kind::kInvalid);
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      continue;
    }
    handler.AddFilter(filter);
    EXPECT_EQ(query.ParamByName("p_0").GetValue(), c.bound) << c.field;
    EXPECT_EQ(Rows(query), 1u) << c.field;
  }
}

class ParamsHandlerDbTest : public SQLHandlerDbTest {
 protected:
  // The base SetUp must run first, as it creates the table that the commands refer to. Command 903
  // has a question mark for its condition and blanks around its description, which the expected
  // descriptions lack; command 904 is a complete condition by itself. Attribute names are stored
  // in capitals while the columns are written in lower case.
  void SetUp() override {
    SQLHandlerDbTest::SetUp();
    Exec(fluxo_, "insert into doc_dicionario_tabela (id_tbl, nome_tbl, descricao_tbl) values (900, 'tipos', 'Tipos')");
    Exec(fluxo_,
         "insert into doc_dicionario_atributo (id_atr, id_tbl_atr, nome_atr, descricao_atr) values "
         "(901, 900, 'I', 'Código')");
    Exec(fluxo_,
         "insert into doc_dicionario_atributo (id_atr, id_tbl_atr, nome_atr, descricao_atr) values "
         "(902, 900, 'V', 'Valor')");
    Exec(fluxo_,
         "insert into doc_filtro_atributo (id_fat, id_atr_fat, sql_fat, descricao_fat) values "
         "(903, 901, 't.i ?', ' Código do tipo ')");
    Exec(fluxo_,
         "insert into doc_filtro_atributo (id_fat, id_atr_fat, sql_fat, descricao_fat) values "
         "(904, 902, 't.v is not null', 'Com valor')");
  }

  struct Listing {
    std::string sql;
    size_t rows;
    std::string description;
  };

  // Builds the parameters by parsing a request line, so percent escapes and items without an
  // equals sign go through the same path as a client's. The SQL is copied before Open, and it
  // holds no trace of the pagination of 1000. The braces of the return evaluate left to right, so
  // the description is read after the rows are counted.
  Listing List(const std::string& query_string) {
    QueryParamMap params = web::Request({"GET", "/x?" + query_string, "HTTP/1.1", {}, "", "::1"}).Query();
    db::Query query(&agendamento_);
    query.Sql().Add("select * from tipos t");
    ParamsHandler handler(Dictionary());
    handler.Query(query).QueryParams(params).SetPagination(1000).HandlerParams();
    const std::string sql = query.Sql().Text();
    return {sql, Rows(handler.Open()), handler.GetFilterDescription()};
  }
};

TEST_F(ParamsHandlerDbTest, ListingsRunWithCommandsAndDescriptions) {
  struct Case {
    const char* query;
    const char* sql;
    size_t rows;
    const char* description;
  };
  // The number in a parameter name runs on from fields to commands: after one field the command is
  // COMMAND_1, alone it is COMMAND_0. The unknown id 999 and the empty item are skipped, and 904
  // ignores the condition sent with it. The first condition follows "where" and later ones keep
  // their "and". In the last case the whole text, quotes included, is bound as one value, so no
  // row matches.
  const Case cases[] = {
      {"fields=t.v,c,Bri&commands=903,gt,5&x-generate-filter-description",
       "select * from tipos t\nwhere  t.v  like '%' || :v_0 || '%'\n and t.i  > :COMMAND_1", 1,
       "Valor que  contenha Bri, Código do tipo seja maior que 5"},
      {"commands=903,eq,8&x-generate-filter-description=", "select * from tipos t\nwhere  t.i  = :COMMAND_0", 0,
       "Código do tipo igual a 8"},
      {"commands=904&x-generate-filter-description", "select * from tipos t\nwhere  t.v is not null", 1, "Com valor"},
      {"commands=999;;904,eq,ignored", "select * from tipos t\nwhere  t.v is not null", 1, ""},
      {"fields=t.i,c,7", "select * from tipos t\nwhere  cast(t.i as varchar(32))  like '%' || :i_0 || '%'", 1, ""},
      {"fields=t.d,meq,2&x-generate-filter-description&sort=v,desc",
       "select * from tipos t\nwhere  extract(month from t.d) = :d_0\norder by v\n desc nulls last", 1,
       "Mês da data de d igual a fev"},
      {"fields=t.d,gap,01/01/2024,2024-12-31&x-generate-filter-description",
       "select * from tipos t\nwhere  t.d  between :FIRST_VALUE_d_0 and :SECOND_VALUE_d_0", 1,
       "d  entre 01/01/2024 à 2024-12-31"},
      {"fields=t.i,nseq,1,2,3", "select * from tipos t\nwhere  t.i  not  in (:i_0_0, :i_0_1, :i_0_2) ", 1, ""},
      {"fields=t.v,eq,x' or '1'='1", "select * from tipos t\nwhere  t.v = :v_0", 0, ""},
  };
  for (const auto& c : cases) {
    const Listing listing = List(c.query);
    EXPECT_EQ(listing.sql, c.sql) << c.query;
    EXPECT_EQ(listing.rows, c.rows) << c.query;
    EXPECT_EQ(listing.description, c.description) << c.query;
  }
}

// Nulls come first going up and last going down, whichever engine sorts.
TEST_F(SQLHandlerDbTest, SortTermsPlaceNullsAtTheLowEnd) {
  // With the row from SetUp, column v now holds O'Brien for 7, null for 8 and 'A' for 9. Going up
  // that gives 8 9 7, going down 7 9 8.
  Exec(agendamento_, "insert into tipos (i, v) values (8, null)");
  Exec(agendamento_, "insert into tipos (i, v) values (9, 'A')");
  struct Case {
    Ordenation term;
    const char* order;  // of column i
  };
  // An empty direction means ascending, and the direction is read in either case. In the last case
  // it stands inside the column term instead of the direction member, and nulls must still go
  // last.
  const Case cases[] = {
      {{"t.v", "v_0", ""}, "8 9 7"},
      {{"t.v", "v_0", "asc"}, "8 9 7"},
      {{"t.v", "v_0", "DESC"}, "7 9 8"},
      {{"t.v desc", "v_0", ""}, "7 9 8"},
  };
  for (const auto& c : cases) {
    db::Query query(&agendamento_);
    query.Sql().Add("select t.i from tipos t");
    SQLHandler handler({}, &query);
    handler.AddOrdenation(c.term);
    std::string order;
    for (query.Open(); !query.Eof(); query.Next())
      order += (order.empty() ? "" : " ") + query.Fields(0).AsString();
    EXPECT_EQ(order, c.order) << query.Sql().Text();
  }
}

TEST_F(ParamsHandlerDbTest, CommandIdsThatAreNoIntegersFail) {
  // The semicolon separates items, so the second request asks for the ids "1" and "drop table
  // tipos", and the latter fails as an integer.
  for (const char* query : {"commands=abc", "commands=1;drop table tipos"}) {
    try {
      List(query);
      ADD_FAILURE() << query;
    } catch (const status::Error& e) {
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid) << query;
    }
  }
  // Confirms that the table still exists with its single row after both requests.
  db::Query check(&agendamento_);
  check.Sql().Add("select count(*) from tipos");
  check.Open();
  EXPECT_EQ(check.Fields(0).AsInteger(), 1);
}

// A column the statement's tables do not have is the client's mistake: the engine finds it when the statement is
// prepared, and the answer names the parameter and the column as the client wrote it.
TEST_F(ParamsHandlerDbTest, UnknownColumnsOfTheRequestAre400) {
  struct Case {
    const char* query;
    const char* error;
  };
  // An item that is wrong after a good one is still the one named, and its case is kept, as in
  // T.Nada. For "nada desc" only the column is reported, but "t.i,desc,x" has a part too many and
  // is quoted whole. Names such as ctid in PostgreSQL and rdb$db_key in Firebird resolve in an
  // engine without being columns of the table, so an engine's own check would let them through.
  const Case cases[] = {
      {"fields=nada,eq,1", "Campo desconhecido no parâmetro fields: nada"},
      {"fields=t.i,gt,0;T.Nada,eq,1", "Campo desconhecido no parâmetro fields: T.Nada"},
      {"sort=t.i;nada,desc", "Campo desconhecido no parâmetro sort: nada"},
      {"sort=nada%20desc", "Campo desconhecido no parâmetro sort: nada"},
      // Only columns of the statement: whatever else an engine resolves reads the session or the server.
      {"fields=x.i,eq,1", "Campo desconhecido no parâmetro fields: x.i"},
      {"fields=session_user,eq,x", "Campo desconhecido no parâmetro fields: session_user"},
      {"fields=t.ctid,nnull", "Campo desconhecido no parâmetro fields: t.ctid"},
      {"fields=current_user,eq,SYSDBA", "Campo desconhecido no parâmetro fields: current_user"},
      {"fields=rdb$db_key,nnull", "Campo desconhecido no parâmetro fields: rdb$db_key"},
      {"fields=1=1", "Campo desconhecido no parâmetro fields: 1=1"},
      {"sort=upper(t.v)", "Campo desconhecido no parâmetro sort: upper(t.v)"},
      {"sort=t.i,desc,x", "Campo desconhecido no parâmetro sort: t.i,desc,x"},
      {"sort=abcdefghijabcdefghijabcdefghijab",
       "Campo desconhecido no parâmetro sort: abcdefghijabcdefghijabcdefghijab"},
  };
  for (const auto& c : cases) {
    try {
      List(c.query);
      ADD_FAILURE() << c.query;
    } catch (const status::Error& e) {
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid) << c.query;
      EXPECT_EQ(std::string(e.what()), c.error) << c.query;
    }
  }
}

// A value its column cannot hold, or a condition its column cannot take, is refused before the engine sees it; blank
// items stay ignored.
TEST_F(ParamsHandlerDbTest, ValuesAndConditionsTheColumnCannotTakeAre400) {
  // Exactly the length of column v, varchar(20), so one more letter makes the first refused value.
  const std::string twenty(20, 'v');
  struct Case {
    std::string query;
    const char* error;  // empty: accepted, and the statement runs
  };
  // For a list each value is measured, so a long second one is enough to refuse it. The letter é
  // takes two bytes in UTF-8, and a text of them within 20 characters but over 20 bytes is
  // accepted. MEQ shows that keywords are read in either case and reported in lower case. Time
  // columns are refused for month and year, while dates and timestamps are accepted.
  const Case cases[] = {
      {"fields=t.v,eq," + twenty, ""},
      {"fields=t.v,eq," + twenty + "v", "Valor longo demais no parâmetro fields: t.v aceita no máximo 20 caracteres"},
      {"fields=v,seq,a," + twenty + "v", "Valor longo demais no parâmetro fields: v aceita no máximo 20 caracteres"},
      // Characters count, not bytes.
      {"fields=t.v,begin,%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9"
       "%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9",
       ""},
      {"fields=t.i,yeq,2024", "A condição yeq do parâmetro fields exige um campo de data: t.i"},
      {"fields=t.tm,MEQ,2", "A condição meq do parâmetro fields exige um campo de data: t.tm"},
      {"fields=t.v,meq,2", "A condição meq do parâmetro fields exige um campo de data: t.v"},
      {"fields=t.ts,yeq,2024;t.d,meq,2;dta_ref,meq,3", ""},
      {"fields=;t.i,eq,7;&sort=;t.i", ""},
  };
  for (const auto& c : cases) {
    // Shortens the text used in failure messages only; the whole query is what gets sent.
    const std::string shown = c.query.substr(0, 60);
    try {
      List(c.query);
      // Reached only when nothing was thrown, so it fails for a case that expected an error and
      // passes for one that expected none.
      EXPECT_STREQ(c.error, "") << shown;
    } catch (const status::Error& e) {
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid) << shown;
      EXPECT_EQ(std::string(e.what()), c.error) << shown;
    }
  }
}

// A condition on a long text reads every text it is asked about: ten of them at most in one request.
TEST_F(ParamsHandlerDbTest, ConditionsOnLongTextsAreFew) {
  Exec(agendamento_, "insert into agendamento_log (id_log, texto_log) values (1, 'Erro: 500 no destino')");
  // Needs no dictionary, because the requests use fields and no commands.
  const auto list = [&](const std::string& fields) {
    QueryParamMap params = web::Request({"GET", "/x?fields=" + fields, "HTTP/1.1", {}, "", "::1"}).Query();
    db::Query query(&agendamento_);
    query.Sql().Add("select lg.id_log, lg.texto_log from agendamento_log lg");
    ParamsHandler handler;
    handler.Query(query).QueryParams(params).HandlerParams();
    return Rows(handler.Open());
  };
  // Ten conditions on the long text are the most allowed, and the added one on id_log does not
  // count towards them. The stored text contains an "o", so the row satisfies all ten.
  EXPECT_EQ(list(support::Repeated("lg.texto_log,c,o", 10, ';') + ";lg.id_log,eq,1"), 1u);
  try {
    // The eleventh condition is only a null check and names the column without its alias, yet it
    // counts with the others: the limit goes by column, not by the way it is written or the kind
    // of condition.
    list(support::Repeated("lg.texto_log,c,o", 10, ';') + ";texto_log,nnull");
    ADD_FAILURE() << "eleven conditions on a long text";
  } catch (const status::Error& e) {
    EXPECT_EQ(e.GetKind(), status::Kind::kInvalid);
    EXPECT_EQ(std::string(e.what()), "O parâmetro fields aceita no máximo 10 filtros em texto_log");
  }
}

// A list's count statement names none of the list's columns: it takes them, their types and their lengths from the
// list, so that it counts what the page shows and refuses what the page refuses.
TEST_F(ParamsHandlerDbTest, ACountTakesTheColumnsOfItsList) {
  // Gives column i the values 7 and 21, so that "contains 1" and "does not contain 1" each match
  // exactly one row.
  Exec(agendamento_, "insert into tipos (i, v) values (21, 'Ana')");
  db::Query list(&agendamento_);
  list.Sql().Add("select t.i, t.v, t.d from tipos t");
  // Preparing is enough for the handler to learn the list's columns; the list itself is not opened
  // in this test.
  list.Prepare();
  // The query is opened through the handler and then read directly, as both work on the same
  // object. Columns(list) supplies names, types and lengths that "select count(*)" cannot.
  const auto count = [&](const std::string& query_string) {
    QueryParamMap params = web::Request({"GET", "/x?" + query_string, "HTTP/1.1", {}, "", "::1"}).Query();
    db::Query query(&agendamento_);
    query.Sql().Add("select count(*) from tipos t");
    ParamsHandler handler;
    handler.Query(query).Columns(list).QueryParams(params).HandlerParamsFields();
    handler.Open();
    return query.Fields(0).AsInteger();
  };
  // Only the row from SetUp has a date, so the year condition also counts one.
  EXPECT_EQ(count("fields=t.i,c,1"), 1);
  EXPECT_EQ(count("fields=i,nc,1"), 1);
  EXPECT_EQ(count("fields=t.d,yeq,2024"), 1);
  // Column s exists in the table but not in the list's select, so it is refused even though the
  // engine could resolve it. The text of 23 characters exceeds the 20 that v holds, a length known
  // only from the list.
  const std::pair<const char*, const char*> refused[] = {
      {"fields=t.s,eq,1", "Campo desconhecido no parâmetro fields: t.s"},
      {"fields=session_user,eq,x", "Campo desconhecido no parâmetro fields: session_user"},
      {"fields=t.v,eq,abcdefghijabcdefghijabc",
       "Valor longo demais no parâmetro fields: t.v aceita no máximo 20 caracteres"},
      {"fields=t.i,yeq,2024", "A condição yeq do parâmetro fields exige um campo de data: t.i"},
  };
  for (const auto& [query_string, error] : refused) {
    try {
      count(query_string);
      ADD_FAILURE() << query_string;
    } catch (const status::Error& e) {
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid) << query_string;
      EXPECT_EQ(std::string(e.what()), error) << query_string;
    }
  }
}

}  // namespace
}  // namespace params
