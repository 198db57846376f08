/*
 * Compares the exact SQL text written by the Firebird and PostgreSQL dialects with expected
 * strings, without a server. A case holds a function that calls one dialect method; the test body
 * looks the dialect up by driver id, passes it in and compares the whole result. The two engines
 * have separate suites because the same call gives different text. Literals take no driver id, as
 * the method that writes them is static.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/db/engine.h"

namespace db {
namespace {

struct DialectCase {
  // Becomes part of the test's name, so it has to be unique within its suite and made of letters,
  // digits or underscores.
  std::string name;
  // Holds the call rather than its result, so the dialect is looked up when the test runs and not
  // while the cases are being registered.
  std::function<std::string(const Dialect&)> make;
  std::string expected;
};

class FirebirdDialectTest : public ::testing::TestWithParam<DialectCase> {};

TEST_P(FirebirdDialectTest, WritesTheEnginesSql) {
  EXPECT_EQ(GetParam().make(DialectOf("FB")), GetParam().expected);
}

// A negative or a zero row limit writes no limit clause, and an offset of 0 writes no offset
// clause. The largest 64-bit offset, 9223372036854775807, comes out one lower, as
// 9223372036854775806. Reading the current value is a step of 0, which leaves the generator where
// it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirebirdDialectTest,
    ::testing::Values(
        DialectCase{"NoWindow", [](const Dialect& d) { return d.FetchWindow(0, -1); }, ""},
        DialectCase{"FirstRows", [](const Dialect& d) { return d.FetchWindow(0, 10); }, "\nfetch first 10 rows only"},
        DialectCase{"SkippedRows", [](const Dialect& d) { return d.FetchWindow(20, 0); }, "\noffset 20 rows"},
        DialectCase{"Page", [](const Dialect& d) { return d.FetchWindow(20, 10); },
                    "\noffset 20 rows\nfetch next 10 rows only"},
        DialectCase{"LargestOffset", [](const Dialect& d) { return d.FetchWindow(INT64_MAX, 10); },
                    "\noffset 9223372036854775806 rows\nfetch next 10 rows only"},
        DialectCase{"NextValue", [](const Dialect& d) { return d.NextValueSql("GEN_X", 5); },
                    "select cast(gen_id(GEN_X, 5) as bigint) as codigo from rdb$database"},
        DialectCase{"NextValueBackwards", [](const Dialect& d) { return d.NextValueSql("\"gen x\"", -2); },
                    "select cast(gen_id(\"gen x\", -2) as bigint) as codigo from rdb$database"},
        DialectCase{"CurrentValue", [](const Dialect& d) { return d.CurrentValueSql("GEN_X"); },
                    "select cast(gen_id(GEN_X, 0) as bigint) as codigo from rdb$database"},
        DialectCase{"SetValue", [](const Dialect& d) { return d.SetValueSql("GEN_X", 100); },
                    "set generator GEN_X to 100"},
        DialectCase{"TableCount",
                    [](const Dialect& d) {
                      // Firebird stores unquoted names in upper case, so both spellings are folded
                      // before they are compared with the catalogue.
                      return d.TableCountSql({"agendamento_exe", "Agendamento_Progresso"});
                    },
                    "select count(*) as tabelas from rdb$relations"
                    " where rdb$relation_name in ('AGENDAMENTO_EXE', 'AGENDAMENTO_PROGRESSO')"},
        DialectCase{"TableCountOfAQuote", [](const Dialect& d) { return d.TableCountSql({"o'x"}); },
                    "select count(*) as tabelas from rdb$relations where rdb$relation_name in ('O''X')"},
        DialectCase{"QuotedName", [](const Dialect& d) { return d.QuotedName("AGENDAMENTO"); }, "\"AGENDAMENTO\""},
        DialectCase{"QuotedNameOfAQuote", [](const Dialect& d) { return d.QuotedName("Meu \"X\""); },
                    "\"Meu \"\"X\"\"\""},
        DialectCase{"UnquotedName", [](const Dialect& d) { return d.CatalogueName("Agendamento"); }, "AGENDAMENTO"}),
    [](const auto& info) { return info.param.name; });

// PostgreSQL writes the limit before the offset. Setting a generator to 100 becomes setval with
// 101 and false, which makes the next nextval return 101 itself; Firebird's generator set to 100
// also gives 101 on its next step of 1.
class PostgresqlDialectTest : public ::testing::TestWithParam<DialectCase> {};

TEST_P(PostgresqlDialectTest, WritesTheEnginesSql) {
  EXPECT_EQ(GetParam().make(DialectOf("PG")), GetParam().expected);
}

// The sequence statements run against a server in the PostgreSQL integration tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostgresqlDialectTest,
    ::testing::Values(
        DialectCase{"NoWindow", [](const Dialect& d) { return d.FetchWindow(0, -1); }, ""},
        DialectCase{"FirstRows", [](const Dialect& d) { return d.FetchWindow(0, 10); }, "\nlimit 10"},
        DialectCase{"SkippedRows", [](const Dialect& d) { return d.FetchWindow(20, 0); }, "\noffset 20"},
        DialectCase{"Page", [](const Dialect& d) { return d.FetchWindow(20, 10); }, "\nlimit 10\noffset 20"},
        DialectCase{"NextValue", [](const Dialect& d) { return d.NextValueSql("gen_x", 1); },
                    "select nextval('gen_x') as codigo"},
        DialectCase{"QuotedGenerator", [](const Dialect& d) { return d.NextValueSql("\"it's\"", 1); },
                    "select nextval('\"it''s\"') as codigo"},
        DialectCase{"SetValue", [](const Dialect& d) { return d.SetValueSql("gen_x", 100); },
                    "select setval('gen_x', 101, false)"},
        DialectCase{"TableCount",
                    [](const Dialect& d) {
                      // Names fold to lower case here, and the quote in o'x is doubled inside its
                      // literal. The count is confined to the current schema, so a table of the
                      // same name in another schema does not add to it.
                      return d.TableCountSql({"Agendamento_Exe", "o'x"});
                    },
                    "select count(*) as tabelas from information_schema.tables"
                    " where table_schema = current_schema() and table_name in ('agendamento_exe', 'o''x')"},
        DialectCase{"UnquotedName", [](const Dialect& d) { return d.CatalogueName("Agendamento"); }, "agendamento"}),
    [](const auto& info) { return info.param.name; });

struct LiteralCase {
  std::string name;
  std::string text;
  std::string expected;
};

class LiteralTest : public ::testing::TestWithParam<LiteralCase> {};

// One way of writing a literal for every engine: only the quote is doubled.
TEST_P(LiteralTest, DoublesQuotesOnly) {
  EXPECT_EQ(Dialect::Literal(GetParam().text), GetParam().expected);
}

// The text of two quotes becomes six: four from doubling and two that enclose the literal. A
// backslash and a double quote pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, LiteralTest,
                         ::testing::Values(LiteralCase{"Empty", "", "''"}, LiteralCase{"Plain", "abc", "'abc'"},
                                           LiteralCase{"OneQuote", "o'x", "'o''x'"},
                                           LiteralCase{"QuotesOnly", "''", "''''''"},
                                           LiteralCase{"QuoteAtTheEnds", "'a'", "'''a'''"},
                                           LiteralCase{"Backslash", "a\\'b", "'a\\''b'"},
                                           LiteralCase{"DoubleQuote", "\"Gen X\"", "'\"Gen X\"'"},
                                           LiteralCase{"Accents", "Horário d'água", "'Horário d''água'"}),
                         [](const auto& info) { return info.param.name; });

class GeneratedColumnsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GeneratedColumnsTest, TakesTheTableAsOnePositionalParameter) {
  const Dialect& dialect = DialectOf(GetParam());
  // A colon anywhere in the statement fails the test, even one in a "::" cast.
  EXPECT_EQ(dialect.GeneratedColumnsSql().find(':'), std::string::npos);  // positional: one "?"
}

// The parameters are the driver ids themselves.
INSTANTIATE_TEST_SUITE_P(Engines, GeneratedColumnsTest, ::testing::Values("FB", "PG"));

}  // namespace
}  // namespace db
