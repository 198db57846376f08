// The query language end to end on queries without a connection: what a query string writes and binds.
#include "params/params_handler.h"

#include <gtest/gtest.h>

#include "platform/status/status.h"
#include "platform/web/request.h"
#include "support/repeated.h"

namespace params {
namespace {

// The query dictionary exactly as the web layer hands it over (decoded, repeated keys joined by ",").
QueryParamMap QueryOf(const std::string& query_string) {
  // The text goes behind the "?" still encoded, so escapes such as %20 in the cases pass through
  // the web layer's own decoding. The map is returned by value and outlives the temporary request.
  return web::Request({"GET", "/agendamentos?" + query_string, "HTTP/1.1", {}, "", "::1"}).Query();
}

// What one query string produced: the statement text and the bound values. The values are keyed by
// parameter name, so comparing them does not depend on the order of binding.
struct Result {
  std::string sql;
  std::map<std::string, db::Value> params;
};

// Runs the whole chain on a fresh query and handler, so parameter numbering starts at 0 for each
// case. Errors from the handler pass through to the caller, which the failure tests rely on.
Result ApplyQuery(const std::string& query_string) {
  QueryParamMap params = QueryOf(query_string);
  db::Query query;
  // The statement has no "where" of its own, so the first condition has to open one and later
  // conditions join with "and".
  query.Sql().Add("select * from agendamento age");
  ParamsHandler handler;
  handler.Query(query).QueryParams(params).HandlerParams();
  Result result{query.Sql().Text(), {}};
  for (size_t i = 0; i < query.ParamCount(); ++i)
    result.params[query.Params(i).Name()] = query.Params(i).GetValue();
  return result;
}

using V = db::Value;

TEST(ParamsHandlerTest, QueryStringsBecomeConditionsAndOrdering) {
  // Each added piece of SQL starts on a new line, hence the line break at the end. Cases in which
  // nothing applies expect the statement without it.
  const std::string base = "select * from agendamento age\n";
  struct Case {
    const char* query;
    std::string sql;
    std::map<std::string, db::Value> params;
  };
  // The number in a parameter name is the filter's position, and a list adds the position of the
  // value: in "age.descricao_age,EQ,x;n,Seq,1" the second filter binds n_1_0. Equal bounds
  // collapse, so "n,ge,5;n,le,5" becomes one equality on n_0. A repeated key arrives as
  // "a,eq,1,b,eq,2", a single filter on a whose surplus pieces are ignored. Items whose name is no
  // field reference are dropped without an error, and the valid ones beside them still apply.
  const Case cases[] = {
      {"fields=age.descricao_age,c,casa",
       base + "where  age.descricao_age  like '%' || :descricao_age_0 || '%'",
       {{"descricao_age_0", V::String("casa")}}},
      {"fields=x,yeq,2024", base + "where  extract(year from x) = :x_0", {{"x_0", V::Integer(2024)}}},
      {"fields=n,ge,5;n,le,5", base + "where  n = :n_0", {{"n_0", V::String("5")}}},
      {"fields=n,ge,5;n,le,9",
       base + "where  n >= :n_0\n and n <= :n_1",
       {{"n_0", V::String("5")}, {"n_1", V::String("9")}}},
      {"fields=n,seq,1,2,3",
       base + "where  n  in (:n_0_0, :n_0_1, :n_0_2) ",
       {{"n_0_0", V::String("1")}, {"n_0_1", V::String("2")}, {"n_0_2", V::String("3")}}},
      {"fields=n,gap,1,9",
       base + "where  n  between :FIRST_VALUE_n_0 and :SECOND_VALUE_n_0",
       {{"FIRST_VALUE_n_0", V::String("1")}, {"SECOND_VALUE_n_0", V::String("9")}}},
      {"fields=n,nnull;m,null", base + "where  n is not null \n and m is null ", {}},
      {"sort=descricao_age,desc;id_age", base + "order by descricao_age\n desc nulls last\n, id_age nulls first", {}},
      {"sort=id_age%20DESC", base + "order by id_age DESC nulls last", {}},
      {"fields=a,eq,1&sort=b&fields=b,eq,2",
       base + "where  a = :a_0\norder by b nulls first",
       {{"a_0", V::String("1")}}},
      {"fields=", "select * from agendamento age", {}},
      {"fields=;;;&sort=;", "select * from agendamento age", {}},
      {"fields=1=1;upper(x),eq,1;a b,eq,1;current_user,eq,x;a.b.c,eq,1", "select * from agendamento age", {}},
      {"sort=upper(name);1=1;id_age;drop table agendamento;user,desc;id_age,up",
       base + "order by id_age nulls first",
       {}},
      {"fields=age.id_age,eq,1;drop table agendamento,eq,1",
       base + "where  age.id_age = :id_age_0",
       {{"id_age_0", V::String("1")}}},
      {"fields=age.descricao_age,eq,x' or '1'='1",
       base + "where  age.descricao_age = :descricao_age_0",
       {{"descricao_age_0", V::String("x' or '1'='1")}}},
      {"fields=id_age,eq,1&other=2&Fields=x,eq,1", base + "where  id_age = :id_age_0", {{"id_age_0", V::String("1")}}},
      {"fields=age.descricao_age,EQ,x;n,Seq,1",
       base + "where  age.descricao_age = :descricao_age_0\n and n  in (:n_1_0) ",
       {{"descricao_age_0", V::String("x")}, {"n_1_0", V::String("1")}}},
      {"fields=n,GE,5;n,le,5", base + "where  n = :n_0", {{"n_0", V::String("5")}}},
  };
  for (const auto& c : cases) {
    const Result result = ApplyQuery(c.query);
    EXPECT_EQ(result.sql, c.sql) << c.query;
    // Comparing the whole map also catches a surplus parameter, which the statement text alone
    // would not reveal.
    EXPECT_EQ(result.params, c.params) << c.query;
  }
}

TEST(ParamsHandlerTest, ItemsLackingValuesFailTheRequest) {
  struct Case {
    const char* query;
    const char* error;
  };
  // A bare field counts as an equality, which is why "id_age" is reported as "id_age,eq". The
  // month and the year are converted to integers before use, so "dois" and a number too large for
  // an integer fail with the conversion's message, while 13 converts and then fails the range
  // check.
  const Case cases[] = {
      {"fields=n,gt", R"([RequestParams] The item "n,gt" lacks the value its condition needs)"},
      {"fields=id_age", R"([RequestParams] The item "id_age,eq" lacks the value its condition needs)"},
      {"fields=n,gap,1", R"([RequestParams] The item "n,gap,1" needs two values for its interval)"},
      {"fields=n,seq", R"([RequestParams] The item "n,seq" needs at least one value for its list)"},
      {"fields=n,meq,13", R"([RequestParams] The item "n,meq,13" names no month from 1 to 12)"},
      {"fields=n,yeq,dois", "'dois' is not a valid integer value"},
      {"fields=n,meq,99999999999", "'99999999999' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    try {
      ApplyQuery(c.query);
      // Reached only when the query was accepted; without it a missing error would let the case
      // pass unnoticed.
      ADD_FAILURE() << c.query;
    } catch (const status::Error& e) {
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid) << c.query;
      EXPECT_EQ(std::string(e.what()), c.error) << c.query;
    }
  }
}

// A keyword outside the language used to read as a year filter; bytes that are no UTF-8 met the engine.
TEST(ParamsHandlerTest, UnknownKeywordsAndTextsThatAreNoUtf8FailTheRequest) {
  struct Case {
    const char* query;
    const char* error;
  };
  // One bad item fails the request even behind a good one, as in "n,eq,1;n,in,1,2". The bytes ff
  // and fe do not occur in UTF-8, a lone C3 lacks its second byte, and ed a0 80 would encode a
  // surrogate, which UTF-8 excludes.
  const Case cases[] = {
      {"fields=x,foo,2024", "Condição desconhecida no parâmetro fields: foo"},
      {"fields=n,eq,1;n,in,1,2", "Condição desconhecida no parâmetro fields: in"},
      {"commands=1,like,2", "Condição desconhecida no parâmetro commands: like"},
      {"fields=n,eq,%ff%fe", "O parâmetro fields deve ser texto em UTF-8"},
      {"fields=n,c,%C3", "O parâmetro fields deve ser texto em UTF-8"},
      {"commands=1,eq,%ed%a0%80", "O parâmetro commands deve ser texto em UTF-8"},
      {"sort=n%ff,desc", "O parâmetro sort deve ser texto em UTF-8"},
  };
  for (const auto& c : cases) {
    try {
      ApplyQuery(c.query);
      ADD_FAILURE() << c.query;
    } catch (const status::Error& e) {
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid) << c.query;
      EXPECT_EQ(std::string(e.what()), c.error) << c.query;
    }
  }
  // Well-formed text outside ASCII has to get through: C3 B3 decodes to "ó" and is bound
  // unchanged.
  EXPECT_EQ(ApplyQuery("fields=n,eq,Relat%C3%B3rio").params.at("n_0"), V::String("Relatório"));
}

TEST(ParamsHandlerTest, RequestsAreBoundedInItemsTermsAndListValues) {
  struct Case {
    std::string query;
    const char* error;  // nullptr: accepted
  };
  // Each limit is tried at its last accepted count and one above it: 100 and 101 filters, 20 and
  // 21 sort terms, 1000 and 1001 list values. The 5000 bare "x" items also lack values, yet the
  // error names the count, so counting has to come before the items are checked one by one.
  const Case cases[] = {
      {"fields=" + support::Repeated("n,ne,1", 100, ';'), nullptr},
      {"fields=" + support::Repeated("n,ne,1", 101, ';'), "O parâmetro fields aceita no máximo 100 filtros"},
      {"fields=" + support::Repeated("x", 5000, ';'), "O parâmetro fields aceita no máximo 100 filtros"},
      {"commands=" + support::Repeated("1,eq,1", 101, ';'), "O parâmetro commands aceita no máximo 100 filtros"},
      {"sort=" + support::Repeated("n,desc", 20, ';'), nullptr},
      {"sort=" + support::Repeated("n,desc", 21, ';'), "O parâmetro sort aceita no máximo 20 termos de ordenação"},
      {"fields=n,seq," + support::Repeated("7", 1000, ','), nullptr},
      {"fields=n,nseq," + support::Repeated("7", 1001, ','),
       "O parâmetro fields aceita no máximo 1000 valores em um filtro de lista"},
      {"fields=n,SEQ," + support::Repeated("7", 2000, ','),
       "O parâmetro fields aceita no máximo 1000 valores em um filtro de lista"},
      {"fields=n,eq," + support::Repeated("7", 2000, ','), nullptr},  // only a list takes its values
  };
  for (const auto& c : cases) {
    // Some of these queries run to thousands of characters, so a failure message shows just the
    // first 40.
    const std::string shown = c.query.substr(0, 40);
    try {
      const Result result = ApplyQuery(c.query);
      EXPECT_EQ(c.error, nullptr) << shown;
      // Acceptance means that the items took effect; a handler that quietly dropped them would
      // leave the statement as it was and fail here.
      EXPECT_NE(result.sql, "select * from agendamento age") << shown;
    } catch (const status::Error& e) {
      // ASSERT rather than EXPECT, because the comparison below would build a string from a null
      // pointer if an accepted case threw.
      ASSERT_NE(c.error, nullptr) << shown << ": " << std::string(e.what());
      EXPECT_EQ(e.GetKind(), status::Kind::kInvalid) << shown;
      EXPECT_EQ(std::string(e.what()), c.error) << shown;
    }
  }
}

TEST(ParamsHandlerTest, ThePageCapAlsoBoundsTheDefaultWindow) {
  // The default window is 50 rows, as the Paging test shows, so a cap of 10 has to cut it too. An
  // absent, zero or unreadable limit falls back to that default first, and 11 is simply above the
  // cap.
  for (const char* query : {"", "limit=0", "limit=11", "limit=abc"}) {
    QueryParamMap params = QueryOf(query);
    db::Query list;
    ParamsHandler handler;
    handler.Query(list).QueryParams(params).SetPagination(10);
    EXPECT_EQ(list.Fetch().max_rows, 10) << query;
    EXPECT_EQ(list.Fetch().batch_size, 10) << query;
  }
}

TEST(ParamsHandlerTest, ParameterNamesStayUniqueAcrossQueries) {
  QueryParamMap params = QueryOf("fields=id_age,eq,1&sort=id_age");
  db::Query list;
  list.Sql().Add("select * from agendamento");
  db::Query count;
  count.Sql().Add("select count(*) from agendamento");
  ParamsHandler handler;
  handler.Query(list).QueryParams(params).SetPagination(1000).HandlerParams();
  // Reusing the handler goes on with its numbering instead of restarting it: after one filter and
  // one sort term for the list, the count binds id_age_2. The count calls only the filter and
  // command steps, so it gets no "order by".
  handler.Query(count).QueryParams(params).HandlerParamsFields().HandlerParamsCommands();
  EXPECT_EQ(list.Sql().Text(), "select * from agendamento\nwhere  id_age = :id_age_0\norder by id_age nulls first");
  EXPECT_EQ(count.Sql().Text(), "select count(*) from agendamento\nwhere  id_age = :id_age_2");
}

TEST(ParamsHandlerTest, SortByQueryNameTakesItsTermsOut) {
  QueryParamMap params = QueryOf("sort=qryHorarios.hora_ora,desc;descricao_age");
  db::Query horarios;
  horarios.Sql().Add("select * from agendamento_hora");
  db::Query other;
  other.Sql().Add("select * from agendamento");
  ParamsHandler handler;
  // The name matches no prefix in the sort text, so both the statement and the map have to stay as
  // they were.
  handler.Query(other, "qryCadastro").QueryParams(params).HandlerParamsSortByQueryName();
  EXPECT_EQ(other.Sql().Text(), "select * from agendamento");
  EXPECT_EQ(params["sort"], "qryHorarios.hora_ora,desc;descricao_age");

  // Only the query is replaced; the handler goes on using the map given before. The name matches
  // without regard to case, and its prefix is removed from the column.
  handler.Query(horarios, "QRYHORARIOS").HandlerParamsSortByQueryName();
  EXPECT_EQ(horarios.Sql().Text(), "select * from agendamento_hora\norder by hora_ora\n desc nulls last");
  // The handler edits the caller's map, not a copy. The term it used is gone, and the remaining
  // one is left for whichever query is ordered next.
  EXPECT_EQ(params["sort"], "descricao_age");
}

TEST(ParamsHandlerTest, Paging) {
  struct Case {
    const char* query;
    std::int64_t max_rows, batch_size, skip_rows;
  };
  // A limit that is missing, unreadable or below 1 gives 50, and one above the cap gives 1000. The
  // offset falls back to 0 when negative or unreadable but has no upper bound, so 99999999999 must
  // survive in 64 bits. Only a capital S switches paging off; "s" is treated like any other value.
  const Case cases[] = {
      {"", 50, 50, 0},
      {"limit=abc", 50, 50, 0},
      {"offset=20&limit=10", 10, 10, 20},
      {"limit=%20&offset=%20", 50, 50, 0},
      {"offset=x", 50, 50, 0},
      {"limit=0", 50, 50, 0},
      {"limit=-5&offset=-3", 50, 50, 0},
      {"limit=1000", 1000, 1000, 0},
      {"limit=1001", 1000, 1000, 0},
      {"limit=99999999999&offset=99999999999", 1000, 1000, 99999999999},
      {"ignore-pagination=s&limit=5", 5, 5, 0},
      {"ignore-pagination=N", 50, 50, 0},
      {"ignore-pagination=S&limit=5", 7, 3, 1},  // untouched: the values set before
  };
  for (const auto& c : cases) {
    QueryParamMap params = QueryOf(c.query);
    db::Query query;
    // These starting values differ from each other and from the defaults, so the last case can
    // tell fields left alone from fields set again.
    query.Fetch().max_rows = 7;
    query.Fetch().batch_size = 3;
    query.Fetch().skip_rows = 1;
    ParamsHandler handler;
    handler.Query(query).QueryParams(params).SetPagination(1000);
    EXPECT_EQ(query.Fetch().max_rows, c.max_rows) << c.query;
    EXPECT_EQ(query.Fetch().batch_size, c.batch_size) << c.query;
    EXPECT_EQ(query.Fetch().skip_rows, c.skip_rows) << c.query;
  }
}

TEST(ParamsHandlerTest, CallbackRunsAfterFiltersAndBeforeOrdering) {
  QueryParamMap params = QueryOf("fields=id_age,eq,1&sort=id_age");
  db::Query query;
  query.Sql().Add("select * from agendamento");
  ParamsHandler handler;
  // The callback gets the live map and query, with the sort entry still present. Whatever it
  // appends lands between the conditions and "order by", the last place where another "and" is
  // valid SQL. Should it not run at all, the missing " and 1 = 1" fails the check below.
  handler.Query(query).QueryParams(params).HandlerParams([](QueryParamMap& seen, db::Query& q) {
    EXPECT_EQ(seen.at("sort"), "id_age");
    q.Sql().Add(" and 1 = 1");
  });
  EXPECT_EQ(query.Sql().Text(),
            "select * from agendamento\nwhere  id_age = :id_age_0\n and 1 = 1\norder by id_age nulls first");
}

}  // namespace
}  // namespace params
