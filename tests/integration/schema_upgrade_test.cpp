// The upgrade of the schedule database: a database of the first schema plus scripts/upgrade-db.sh has what
// scripts/create-db.sh makes today, by the system tables; the upgrade runs again without a word or a change; the
// executions and progress tables it adds keep their rules (those on either engine; the upgrade is Firebird's).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/database_error.h"
#include "platform/db/query.h"
#include "platform/text/text.h"
#include "support/db_fixture.h"

namespace data {
namespace {

namespace fs = std::filesystem;
using support::TestDatabase;

// One line per column (type, length, character set, nullability, identity, default), per named constraint (with its
// index, the key it references and its rules, its check), per index (unique, direction, the key it serves), per
// index segment, per sequence and per trigger (with its source) of the database's own objects; sorted. Names the engine
// makes up (the domains of columns, the identities' sequences, the NOT NULL constraints) are left out: nullability is
// on the column.
const char* const kDescription[] = {
    "select 'column ' || trim(rf.rdb$relation_name) || '.' || trim(rf.rdb$field_name) || ' at ' || "
    "rf.rdb$field_position"
    "  || ' type ' || f.rdb$field_type || '/' || coalesce(f.rdb$field_sub_type, 0) || ' length ' || f.rdb$field_length"
    "  || ' chars ' || coalesce(f.rdb$character_length, 0) || ' scale ' || coalesce(f.rdb$field_scale, 0)"
    "  || ' precision ' || coalesce(f.rdb$field_precision, 0) || ' charset ' || coalesce(f.rdb$character_set_id, -1)"
    "  || ' not null ' || coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0)"
    "  || ' identity ' || coalesce(rf.rdb$identity_type, -1)"
    "  || ' default ' || coalesce(cast(rf.rdb$default_source as varchar(200)), '-')"
    " from rdb$relation_fields rf"
    " join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name"
    " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
    " where coalesce(r.rdb$system_flag, 0) = 0",

    "select 'constraint ' || trim(c.rdb$constraint_name) || ' ' || trim(c.rdb$constraint_type) || ' on '"
    "  || trim(c.rdb$relation_name) || ' index ' || coalesce(trim(c.rdb$index_name), '-')"
    "  || coalesce(' references ' || trim(rc.rdb$const_name_uq) || ' on update ' || trim(rc.rdb$update_rule)"
    "     || ' on delete ' || trim(rc.rdb$delete_rule), '')"
    "  || coalesce(' ' || (select list(distinct cast(t.rdb$trigger_source as varchar(500)))"
    "     from rdb$check_constraints cc join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name"
    "     where cc.rdb$constraint_name = c.rdb$constraint_name), '')"
    " from rdb$relation_constraints c"
    " join rdb$relations r on r.rdb$relation_name = c.rdb$relation_name"
    " left join rdb$ref_constraints rc on rc.rdb$constraint_name = c.rdb$constraint_name"
    " where coalesce(r.rdb$system_flag, 0) = 0 and c.rdb$constraint_type <> 'NOT NULL'",

    "select 'index ' || trim(i.rdb$index_name) || ' on ' || trim(i.rdb$relation_name)"
    "  || ' unique ' || coalesce(i.rdb$unique_flag, 0) || ' descending ' || coalesce(i.rdb$index_type, 0)"
    "  || ' inactive ' || coalesce(i.rdb$index_inactive, 0) || ' serves ' || coalesce(trim(i.rdb$foreign_key), '-')"
    " from rdb$indices i"
    " join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name"
    " where coalesce(r.rdb$system_flag, 0) = 0",

    "select 'segment ' || trim(s.rdb$index_name) || ' ' || s.rdb$field_position || ' ' || trim(s.rdb$field_name)"
    " from rdb$index_segments s"
    " join rdb$indices i on i.rdb$index_name = s.rdb$index_name"
    " join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name"
    " where coalesce(r.rdb$system_flag, 0) = 0",

    "select 'sequence ' || trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, 0) = 0",

    "select 'trigger ' || trim(t.rdb$trigger_name) || ' on ' || trim(t.rdb$relation_name) || ' type '"
    "  || t.rdb$trigger_type || ' position ' || t.rdb$trigger_sequence || ' inactive ' || t.rdb$trigger_inactive"
    "  || ' ' || cast(t.rdb$trigger_source as varchar(1000))"
    " from rdb$triggers t where coalesce(t.rdb$system_flag, 0) = 0"
    "  and not exists (select 1 from rdb$check_constraints cc where cc.rdb$trigger_name = t.rdb$trigger_name)",
};

// The current schedule database as "atual".
class SchemaTest : public ::testing::Test {
 protected:
  // The name is what Describe, Values, Scalar and Exec take as their definition, and each opens
  // its own connection through manager_. Both members are declared below but are built before this
  // body runs.
  SchemaTest() { manager_.AddConnectionDef("atual", db_.Definition(TestDatabase::kAgendamento)); }

  // Gives the whole schema as sorted text, so two databases are compared with a plain ==. Each
  // statement of kDescription returns one text column whose first word tells the kind of line.
  // Column lines hold the position as well, so a column that exists but stands elsewhere in its
  // table is a difference too.
  std::vector<std::string> Describe(const std::string& definition) {
    db::Connection connection(definition, manager_);
    std::vector<std::string> lines;
    for (const char* sql : kDescription) {
      db::Query query(&connection);
      for (query.Open(sql); !query.Eof(); query.Next())
        lines.push_back(query.Fields(0).AsString());
    }
    // No statement has an order by, so the engine may return the rows in any order. Sorting also
    // fixes the order in which the expected lists of the tests must be written: constraint lines,
    // then index lines, then segment lines, each by name.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // The lines of Describe about a table: its columns, constraints, indexes and their segments (the new tables'
  // names are part of no other object's name).
  static std::vector<std::string> About(const std::vector<std::string>& lines, const std::string& table) {
    std::vector<std::string> found;
    // copy_if keeps the order, so a part of a sorted list stays sorted. The search minds case: the
    // table is given in upper case, as Firebird stores names written without quotes.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&table](const std::string& line) { return line.find(table) != std::string::npos; });
    return found;
  }

  // The first column of every row, joined by blanks.
  std::string Values(const std::string& definition, const std::string& sql) {
    // The connection lives only for this call, so it sees what earlier calls have left in the
    // database and holds nothing open for later ones.
    db::Connection connection(definition, manager_);
    db::Query query(&connection);
    std::string values;
    // A blank goes before each value but the first: the rows "Dois 1" and "Um 3" become "Dois 1 Um
    // 3". No rows give an empty string. The order is the statement's, so a statement that may
    // return several rows needs an order by for a fixed result.
    for (query.Open(sql); !query.Eof(); query.Next())
      values += (values.empty() ? "" : " ") + query.Fields(0).AsString();
    return values;
  }

  // Reads the first row without asking Eof, so the statement must return one. Aggregates without a
  // group by, such as count(*), do so even on an empty table.
  std::string Scalar(const std::string& definition, const std::string& sql) {
    db::Connection connection(definition, manager_);
    db::Query query(&connection);
    query.Open(sql);
    return query.Fields(0).AsString();
  }

  // Runs one statement on a connection of its own. The tests count on its work being kept when it
  // returns, since the next helper call, or the upgrade script in its own process, looks at the
  // database from another connection. A refused statement leaves as db::DatabaseError, which fails
  // the test unless the test catches it.
  void Exec(const std::string& definition, const std::string& sql) {
    db::Connection connection(definition, manager_);
    db::Query query(&connection);
    query.Sql().SetText(sql);
    query.ExecSQL();
  }

  // Two databases for each test: the schedule database, and a second one that SchemaUpgradeTest
  // fills with the first schema. GoogleTest builds a new fixture object per test, so a test may
  // drop tables and triggers without harm to the next.
  support::DbFixture db_{TestDatabase::kAgendamento, TestDatabase::kEmpty};
  db::ConnectionManager manager_;  // after db_: its attachments close before the files go
};

// Beside it, a database of the first schema as "antigo", as every database made before the scheduler's executions.
class SchemaUpgradeTest : public SchemaTest {
 protected:
  // A skip here returns from SetUp and keeps the test's body from running, so the tests may take
  // "antigo" for granted. "atual" is there already, from the base class's constructor.
  void SetUp() override {
    if (support::Target().PostgreSql()) {
      GTEST_SKIP() << "Firebird's upgrade: reads its system tables and runs isql-fb and scripts/upgrade-db.sh";
    }
    if (!support::Target().Embedded()) {
      GTEST_SKIP() << "scripts/upgrade-db.sh opens the file itself, which a Firebird server in Super mode holds: "
                      "the embedded run covers it";
    }
    // The first schema is loaded by isql-fb from its script, straight into the database file. With
    // -b it stops at the first error instead of going on, so a half-made schema is not carried on
    // as the old one.
    support::RunProgram(
        {"isql-fb", "-q", "-b", "-user", "SYSDBA", db_.File(TestDatabase::kEmpty).string(), "-i",
         (fs::path(QUORVANE_SOURCE_DIR) / "tests" / "integration" / "data" / "agendamento_first_version.sql")
             .string()});
    manager_.AddConnectionDef("antigo", db_.Definition(TestDatabase::kEmpty));
  }

  // What the upgrade script writes; it fails the test when it does not end well.
  std::string Upgrade(TestDatabase database) {
    // The script gets the kind of database and the path of its file. What it writes is returned,
    // so comparing with "" shows that it ran silently. The connections of the helpers are local to
    // them, so none of those objects is alive while the script works on the file.
    return support::RunProgram({(fs::path(QUORVANE_SOURCE_DIR) / "scripts" / "upgrade-db.sh").string(), "agendamento",
                                db_.File(database).string()});
  }
};

// Compares the upgraded database with the current one line by line, then checks that the rows
// written before the upgrade are still there and still belong together.
TEST_F(SchemaUpgradeTest, TheFirstSchemaUpgradedIsTheCurrentOne) {
  // A schedule of the old database, with a time of day, outlives the upgrade.
  Exec("antigo",
       "insert into agendamento (descricao_age, callback_age, status_age, verbo_http_age)"
       " values ('Antigo', 'http://127.0.0.1:8316/callback', 1, 1)");
  // The id comes from the table itself, as the insert above does not set it. The table has one
  // schedule at this point, so one time of day is written.
  Exec("antigo", "insert into agendamento_hora (id_age_ora, hora_ora) select id_age, '10:05' from agendamento");
  const std::vector<std::string> current = Describe("atual");
  const std::vector<std::string> before = Describe("antigo");
  // Without a difference beforehand, the equality after the upgrade would prove nothing, so the
  // test stops here if there is none.
  ASSERT_NE(before, current);
  // These two tables must come from the upgrade, not from the script of the first schema.
  EXPECT_TRUE(About(before, "AGENDAMENTO_EXE").empty());
  EXPECT_TRUE(About(before, "AGENDAMENTO_PROGRESSO").empty());

  EXPECT_EQ(Upgrade(TestDatabase::kEmpty), "");
  EXPECT_EQ(Describe("antigo"), current);
  // The join finds the time of day only if it still points at its schedule. Firebird writes a time
  // as text with four decimals of a second, so the '10:05' put in comes back as 10:05:00.0000.
  EXPECT_EQ(Scalar("antigo",
                   "select a.descricao_age || ' ' || h.hora_ora from agendamento a"
                   " join agendamento_hora h on h.id_age_ora = a.id_age"),
            "Antigo 10:05:00.0000");
}

// The upgrade test only compares two databases with each other, so a change made to both alike
// would pass there. Here the keys, checks, indexes and triggers are written out, and a change to
// any of them has to be made in these lists as well.
TEST_F(SchemaUpgradeTest, TheNewTablesHaveTheirKeysChecksAndIndexes) {
  // Leaves out the lines that begin with "column " or "trigger "; rfind from position 0 matches
  // only at the start of a line. What stays of a table is its constraints, indexes and segments.
  auto rules = [](const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found), [](const std::string& line) {
      return line.rfind("column ", 0) != 0 && line.rfind("trigger ", 0) != 0;
    });
    return found;
  };
  // The triggers' lines without their source, which the upgrade test compares whole.
  auto triggers = [](const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      // Cuts the line right after " inactive 0", which is 11 characters long, so the source behind
      // it falls away. For a trigger that is switched off find gives npos, and npos + 11 wraps
      // round to 10: the line shrinks to "trigger AG" and equals no expected line.
      if (line.rfind("trigger ", 0) == 0) found.push_back(line.substr(0, line.find(" inactive 0") + 11));
    }
    return found;
  };
  const std::vector<std::string> current = Describe("atual");
  // In the order of Describe's sort. The unique key spans schedule, minute and MANUAL_EXE, which
  // lets runs with different numbers share a minute. Only the foreign key's index serves another
  // key, PK_AGENDAMENTO; a primary or unique key has an index line with unique 1 and "serves -".
  const std::vector<std::string> executions{
      "constraint CK_AGENDAMENTO_EXE_ESTADO CHECK on AGENDAMENTO_EXE index - check (estado_exe in ('reservado', "
      "'respondido', 'falhou', 'ignorado', 'perdido'))",
      "constraint FK_AGENDAMENTO_EXE_AGENDAMENTO FOREIGN KEY on AGENDAMENTO_EXE index FK_AGENDAMENTO_EXE_AGENDAMENTO"
      " references PK_AGENDAMENTO on update RESTRICT on delete CASCADE",
      "constraint PK_AGENDAMENTO_EXE PRIMARY KEY on AGENDAMENTO_EXE index PK_AGENDAMENTO_EXE",
      "constraint UQ_AGENDAMENTO_EXE_HORARIO UNIQUE on AGENDAMENTO_EXE index UQ_AGENDAMENTO_EXE_HORARIO",
      "index FK_AGENDAMENTO_EXE_AGENDAMENTO on AGENDAMENTO_EXE unique 0 descending 0 inactive 0 serves PK_AGENDAMENTO",
      "index IX_AGENDAMENTO_EXE_AGENDAMENTO on AGENDAMENTO_EXE unique 0 descending 1 inactive 0 serves -",
      "index IX_AGENDAMENTO_EXE_ESTADO on AGENDAMENTO_EXE unique 0 descending 0 inactive 0 serves -",
      "index IX_AGENDAMENTO_EXE_HORARIO on AGENDAMENTO_EXE unique 0 descending 1 inactive 0 serves -",
      "index PK_AGENDAMENTO_EXE on AGENDAMENTO_EXE unique 1 descending 0 inactive 0 serves -",
      "index UQ_AGENDAMENTO_EXE_HORARIO on AGENDAMENTO_EXE unique 1 descending 0 inactive 0 serves -",
      "segment FK_AGENDAMENTO_EXE_AGENDAMENTO 0 ID_AGE_EXE",
      "segment IX_AGENDAMENTO_EXE_AGENDAMENTO 0 ID_AGE_EXE",
      "segment IX_AGENDAMENTO_EXE_AGENDAMENTO 1 HORARIO_EXE",
      "segment IX_AGENDAMENTO_EXE_ESTADO 0 ESTADO_EXE",
      "segment IX_AGENDAMENTO_EXE_ESTADO 1 RESERVA_EXE",
      "segment IX_AGENDAMENTO_EXE_HORARIO 0 HORARIO_EXE",
      "segment IX_AGENDAMENTO_EXE_HORARIO 1 ID_EXE",
      "segment PK_AGENDAMENTO_EXE 0 ID_EXE",
      "segment UQ_AGENDAMENTO_EXE_HORARIO 0 ID_AGE_EXE",
      "segment UQ_AGENDAMENTO_EXE_HORARIO 1 HORARIO_EXE",
      "segment UQ_AGENDAMENTO_EXE_HORARIO 2 MANUAL_EXE",
  };
  // The lists are compared whole, so an extra index or constraint on the table fails the test just
  // as a lacking one does.
  EXPECT_EQ(rules(About(current, "AGENDAMENTO_EXE")), executions);
  // The check allows only id_pro = 1 and the primary key allows that value once, so together they
  // hold the table to one row at most.
  const std::vector<std::string> progress{
      "constraint CK_AGENDAMENTO_PROGRESSO_UM CHECK on AGENDAMENTO_PROGRESSO index - check (id_pro = 1)",
      "constraint PK_AGENDAMENTO_PROGRESSO PRIMARY KEY on AGENDAMENTO_PROGRESSO index PK_AGENDAMENTO_PROGRESSO",
      "index PK_AGENDAMENTO_PROGRESSO on AGENDAMENTO_PROGRESSO unique 1 descending 0 inactive 0 serves -",
      "segment PK_AGENDAMENTO_PROGRESSO 0 ID_PRO",
  };
  EXPECT_EQ(rules(About(current, "AGENDAMENTO_PROGRESSO")), progress);
  // The primary key is ID_TOT, and the index on ID_AGE_TOT is not unique, so a schedule may have
  // several rows here. Its total is the sum of them, which is why the tests below read
  // sum(quantidade_tot).
  const std::vector<std::string> totals{
      "constraint FK_AGENDAMENTO_TOTAL FOREIGN KEY on AGENDAMENTO_TOTAL index FK_AGENDAMENTO_TOTAL references "
      "PK_AGENDAMENTO on update RESTRICT on delete CASCADE",
      "constraint PK_AGENDAMENTO_TOTAL PRIMARY KEY on AGENDAMENTO_TOTAL index PK_AGENDAMENTO_TOTAL",
      "index FK_AGENDAMENTO_TOTAL on AGENDAMENTO_TOTAL unique 0 descending 0 inactive 0 serves PK_AGENDAMENTO",
      "index PK_AGENDAMENTO_TOTAL on AGENDAMENTO_TOTAL unique 1 descending 0 inactive 0 serves -",
      "segment FK_AGENDAMENTO_TOTAL 0 ID_AGE_TOT",
      "segment PK_AGENDAMENTO_TOTAL 0 ID_TOT",
  };
  EXPECT_EQ(rules(About(current, "AGENDAMENTO_TOTAL")), totals);
  // ID_AGE_MAN is both primary key and foreign key, hence the two segment lines with the same
  // column. As primary key it allows one row per schedule; as foreign key it makes the row go with
  // the schedule.
  const std::vector<std::string> manual_runs{
      "constraint FK_AGENDAMENTO_MANUAL FOREIGN KEY on AGENDAMENTO_MANUAL index FK_AGENDAMENTO_MANUAL references "
      "PK_AGENDAMENTO on update RESTRICT on delete CASCADE",
      "constraint PK_AGENDAMENTO_MANUAL PRIMARY KEY on AGENDAMENTO_MANUAL index PK_AGENDAMENTO_MANUAL",
      "index FK_AGENDAMENTO_MANUAL on AGENDAMENTO_MANUAL unique 0 descending 0 inactive 0 serves PK_AGENDAMENTO",
      "index PK_AGENDAMENTO_MANUAL on AGENDAMENTO_MANUAL unique 1 descending 0 inactive 0 serves -",
      "segment FK_AGENDAMENTO_MANUAL 0 ID_AGE_MAN",
      "segment PK_AGENDAMENTO_MANUAL 0 ID_AGE_MAN",
  };
  EXPECT_EQ(rules(About(current, "AGENDAMENTO_MANUAL")), manual_runs);
  // The key is the pair USUARIO_COT and VAGA_COT, so one user may have several rows as long as
  // VAGA_COT differs. There is no foreign key: the rows do not depend on a schedule.
  const std::vector<std::string> places{
      "constraint PK_AGENDAMENTO_COTA PRIMARY KEY on AGENDAMENTO_COTA index PK_AGENDAMENTO_COTA",
      "index PK_AGENDAMENTO_COTA on AGENDAMENTO_COTA unique 1 descending 0 inactive 0 serves -",
      "segment PK_AGENDAMENTO_COTA 0 USUARIO_COT",
      "segment PK_AGENDAMENTO_COTA 1 VAGA_COT",
  };
  EXPECT_EQ(rules(About(current, "AGENDAMENTO_COTA")), places);
  // The key is the pair HOST_HOS and PID_HOS, so the same host may stand here once per process id.
  const std::vector<std::string> hosts{
      "constraint PK_AGENDAMENTO_HOST PRIMARY KEY on AGENDAMENTO_HOST index PK_AGENDAMENTO_HOST",
      "index PK_AGENDAMENTO_HOST on AGENDAMENTO_HOST unique 1 descending 0 inactive 0 serves -",
      "segment PK_AGENDAMENTO_HOST 0 HOST_HOS",
      "segment PK_AGENDAMENTO_HOST 1 PID_HOS",
  };
  EXPECT_EQ(rules(About(current, "AGENDAMENTO_HOST")), hosts);
  // After each insert (type 2), update (type 4) and delete (type 6) of an execution.
  const std::vector<std::string> execution_triggers{
      "trigger AGENDAMENTO_MANUAL_FIM on AGENDAMENTO_EXE type 4 position 0 inactive 0",
      "trigger AGENDAMENTO_TOTAL_EXCLUI on AGENDAMENTO_EXE type 6 position 0 inactive 0",
      "trigger AGENDAMENTO_TOTAL_INCLUI on AGENDAMENTO_EXE type 2 position 0 inactive 0",
  };
  // Takes the lines of the whole database, not of one table, so a new trigger on any table fails
  // here until it is listed. The triggers Firebird makes for check constraints do not count, as
  // the query for triggers leaves them out.
  EXPECT_EQ(triggers(current), execution_triggers);
}

// On a current database, and on an old one the second time, the upgrade says nothing and changes nothing.
TEST_F(SchemaUpgradeTest, AnUpgradeOfACurrentDatabaseChangesNothing) {
  // Describe sees only the schema, so a row with a known minute shows that the upgrade leaves the
  // data alone as well.
  Exec("atual", "insert into agendamento_progresso (id_pro, minuto_pro) values (1, '2026-03-01 10:05:00')");
  const std::vector<std::string> current = Describe("atual");
  EXPECT_EQ(Upgrade(TestDatabase::kAgendamento), "");
  EXPECT_EQ(Describe("atual"), current);
  EXPECT_EQ(Scalar("atual", "select minuto_pro from agendamento_progresso"), "2026-03-01 10:05:00");

  // The first run brings the old database up to date and the second finds nothing to do; both must
  // be silent. The schema is read only after the second, so a second run that added or removed
  // something would show in the comparison.
  EXPECT_EQ(Upgrade(TestDatabase::kEmpty), "");
  EXPECT_EQ(Upgrade(TestDatabase::kEmpty), "");
  EXPECT_EQ(Describe("antigo"), current);
}

// A table of executions from before runs could be asked over the API (no columns for them, a key of schedule and
// minute) gets them, and its key of three columns, keeping its rows as due slots.
TEST_F(SchemaUpgradeTest, ExecutionsWithoutManualRunsGetTheirColumnsAndKey) {
  // Taken before the tables are cut down: this is the state the upgrade has to bring back.
  const std::vector<std::string> current = Describe("atual");
  Exec("atual",
       "insert into agendamento (descricao_age, callback_age, status_age, verbo_http_age)"
       " values ('Agendado', 'http://127.0.0.1:8316/callback', 1, 1)");
  // The trigger that ends a manual run's row came later than the columns.
  for (const char* sql :
       {"drop trigger agendamento_manual_fim", "alter table agendamento_exe drop constraint uq_agendamento_exe_horario",
        "alter table agendamento_exe drop manual_exe", "alter table agendamento_exe drop usuario_exe",
        "alter table agendamento_exe drop motivo_exe",
        "alter table agendamento_exe add constraint uq_agendamento_exe_horario"
        " unique (id_age_exe, horario_exe)"}) {
    // The order of the statements matters. The key of three columns has to go before manual_exe,
    // as Firebird does not drop a column that a key still uses, and the key of two columns takes
    // the same name, which is free only after the drop.
    Exec("atual", sql);
  }
  // Written while the table has its old shape, so the row has no value for the columns the upgrade
  // will add.
  Exec("atual",
       "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe)"
       " select id_age, '2026-03-01 10:05:00', 'respondido' from agendamento");
  // Makes sure the statements above really changed the schema, so that the equality after the
  // upgrade means something.
  ASSERT_NE(Describe("atual"), current);

  EXPECT_EQ(Upgrade(TestDatabase::kAgendamento), "");
  // The column lines carry positions, so the columns added again must also end up where a new
  // database has them.
  EXPECT_EQ(Describe("atual"), current);
  // manual_exe stands without a coalesce on purpose: a null would make the whole text null and the
  // comparison fail. So the old row must have got 0, the number of a due slot, while usuario_exe
  // stays null and shows as '-'.
  EXPECT_EQ(Scalar("atual",
                   "select estado_exe || ' ' || manual_exe || ' ' || coalesce(usuario_exe, '-')"
                   " from agendamento_exe"),
            "respondido 0 -");
  // The table now has the key and columns already, so a second run must neither complain nor
  // change them.
  EXPECT_EQ(Upgrade(TestDatabase::kAgendamento), "");
  EXPECT_EQ(Describe("atual"), current);
}

// A database from before hosts beat their heartbeat (no table of hosts, no reason of a missed slot) gets both,
// keeping its executions.
TEST_F(SchemaUpgradeTest, ADatabaseWithoutTheTableOfHostsGetsItAndTheReasonOfAMissedSlot) {
  const std::vector<std::string> current = Describe("atual");
  Exec("atual",
       "insert into agendamento (descricao_age, callback_age, status_age, verbo_http_age)"
       " values ('Agendado', 'http://127.0.0.1:8316/callback', 1, 1)");
  // The two things are taken away separately, a whole table here and a single column below, and
  // one run of the upgrade must restore both.
  Exec("atual", "drop table agendamento_host");
  Exec("atual", "alter table agendamento_exe drop motivo_exe");
  // The row is a missed slot without a reason, the case where the upgrade could be tempted to fill
  // one in.
  Exec("atual",
       "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe)"
       " select id_age, '2026-03-01 10:05:00', 'perdido' from agendamento");
  ASSERT_NE(Describe("atual"), current);

  EXPECT_EQ(Upgrade(TestDatabase::kAgendamento), "");
  EXPECT_EQ(Describe("atual"), current);
  // The missed slot keeps its state, and its new motivo_exe is null, shown as '-': the upgrade
  // adds the column but gives old rows no reason.
  EXPECT_EQ(Scalar("atual", "select estado_exe || ' ' || coalesce(motivo_exe, '-') from agendamento_exe"), "perdido -");
}

// Executions written before their totals were kept are counted by the upgrade, once; the triggers count the rest.
TEST_F(SchemaUpgradeTest, ExecutionsWrittenBeforeTheTotalsAreCountedOnce) {
  // The expected schema, read while the totals and their triggers are still in place.
  const std::vector<std::string> current = Describe("atual");
  for (const char* name : {"Um", "Dois"}) {
    Exec("atual", std::string("insert into agendamento (descricao_age, callback_age) values ('") + name +
                      "', 'http://127.0.0.1:8316/callback')");
  }
  for (const char* sql : {"drop trigger agendamento_total_inclui", "drop trigger agendamento_total_exclui",
                          "drop table agendamento_total"}) {
    // The triggers go before the table, since Firebird refuses to drop a table that a trigger
    // still uses. With them gone, the executions inserted below are counted nowhere until the
    // upgrade runs.
    Exec("atual", sql);
  }
  // Three executions for one schedule and, below, one for the other: different numbers show that
  // each schedule gets its own count. Both have a slot at 10:05, which the delete at the end
  // relies on.
  for (const char* slot : {"10:05", "10:06", "10:07"}) {
    Exec("atual", std::string("insert into agendamento_exe (id_age_exe, horario_exe, estado_exe) select id_age, "
                              "'2026-03-01 ") +
                      slot + "', 'respondido' from agendamento where descricao_age = 'Um'");
  }
  Exec("atual",
       "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe)"
       " select id_age, '2026-03-01 10:05', 'perdido' from agendamento where descricao_age = 'Dois'");

  // Sums per schedule, because a schedule may have more than one row of totals. The order by the
  // description puts "Dois" before "Um".
  const std::string totals =
      "select a.descricao_age || ' ' || sum(t.quantidade_tot) from agendamento_total t"
      " join agendamento a on a.id_age = t.id_age_tot group by a.descricao_age order by a.descricao_age";
  EXPECT_EQ(Upgrade(TestDatabase::kAgendamento), "");
  EXPECT_EQ(Describe("atual"), current);
  EXPECT_EQ(Values("atual", totals), "Dois 1 Um 3");
  // Run again before the totals are read: counting the old executions a second time would make
  // them 2 and 6 instead of 1 and 3.
  EXPECT_EQ(Upgrade(TestDatabase::kAgendamento), "");
  Exec("atual", "delete from agendamento_exe where horario_exe = '2026-03-01 10:05'");
  // The delete takes one execution from each schedule, and the restored trigger has to take it off
  // the totals: 1 - 1 = 0 and 3 - 1 = 2. After a double count this would read "Dois 1 Um 5".
  EXPECT_EQ(Values("atual", totals), "Dois 0 Um 2");
}

// One schedule with one claimed slot, 2026-03-01 10:05, and the progress row; on either engine.
class ExecutionRulesTest : public SchemaTest {
 protected:
  // Runs after the constructor of SchemaTest, so "atual" is already defined. There is no SetUp
  // here and nothing is skipped, so these tests run on both engines.
  ExecutionRulesTest() {
    Exec("atual",
         "insert into agendamento (descricao_age, callback_age, status_age, verbo_http_age)"
         " values ('Agendado', 'http://127.0.0.1:8316/callback', 1, 1)");
    // An insert from a select without a where writes one row per schedule, and there is just one.
    // manual_exe is not set, and the tests below rely on it being 0 for this due slot.
    Exec("atual",
         "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, reserva_exe)"
         " select id_age, '2026-03-01 10:05:00', 'reservado', '2026-03-01 10:05:00.120' from agendamento");
    Exec("atual", "insert into agendamento_progresso (id_pro, minuto_pro) values (1, '2026-03-01 10:05:00')");
  }
};

// Besides the claimed slot of the fixture, writes one execution in each of the other four states,
// then ends the claimed one and moves the progress on.
TEST_F(ExecutionRulesTest, EveryStateIsTakenOncePerSlot) {
  const char* const states[] = {"respondido", "falhou", "ignorado", "perdido"};
  int minute = 6;
  for (const char* state : states) {
    // Each state gets a minute of its own, from 10:06 for respondido to 10:09 for perdido, since
    // the unique key takes a minute once per schedule. The text "10:0" needs a single digit after
    // it, which 6 to 9 are.
    Exec("atual", "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe) select id_age, '2026-03-01 10:0" +
                      std::to_string(minute++) + ":00', '" + state + "' from agendamento");
  }
  // Ordering by id_exe gives the order of insertion, with the fixture's claimed slot first.
  EXPECT_EQ(Values("atual", "select estado_exe from agendamento_exe order by id_exe"),
            "reservado respondido falhou ignorado perdido");
  Exec("atual",
       "update agendamento_exe set estado_exe = 'respondido', status_http_exe = 200 where estado_exe = 'reservado'");
  Exec("atual", "update agendamento_progresso set minuto_pro = '2026-03-01 10:09:00'");
  // Two rows: the one inserted at 10:06 and the claimed slot of 10:05, which the update has just
  // ended.
  EXPECT_EQ(Scalar("atual", "select count(*) from agendamento_exe where estado_exe = 'respondido'"), "2");
  // The progress moves on by an update of its only row, so there is still one.
  EXPECT_EQ(Scalar("atual", "select count(*) from agendamento_progresso"), "1");
}

TEST_F(ExecutionRulesTest, ExecutionsGoWithTheirSchedule) {
  Exec("atual",
       "insert into agendamento (descricao_age, callback_age, status_age, verbo_http_age)"
       " values ('Mantido', 'http://127.0.0.1:8316/callback', 1, 1)");
  // The same minute as the fixture's slot, but of another schedule, so the unique key allows it.
  Exec("atual",
       "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe)"
       " select id_age, '2026-03-01 10:05:00', 'reservado' from agendamento where descricao_age = 'Mantido'");
  // No execution is deleted by hand; the foreign key's on delete cascade removes those of this
  // schedule and must leave the other's.
  Exec("atual", "delete from agendamento where descricao_age = 'Agendado'");
  EXPECT_EQ(
      Values("atual", "select a.descricao_age from agendamento_exe e join agendamento a on a.id_age = e.id_age_exe"),
      "Mantido");
}

// Whatever writes or removes executions, one at a time or many in one statement, each schedule's totals sum to its
// number of executions; those removed with their schedule leave no row behind.
TEST_F(ExecutionRulesTest, TheTotalsSumToEachSchedulesExecutions) {
  Exec("atual",
       "insert into agendamento (descricao_age, callback_age, status_age, verbo_http_age)"
       " values ('Outro', 'http://127.0.0.1:8316/callback', 1, 1)");
  // Writes four rows in one statement, two schedules times two minutes. agendamento_progresso is
  // used only because it has exactly one row: it gives each select one line on either engine. With
  // the fixture's slot the first schedule now has three executions and the second has two.
  Exec("atual",
       "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe)"
       " select a.id_age, h.horario, 'perdido' from agendamento a cross join"
       " (select timestamp '2026-03-01 11:00:00' as horario from agendamento_progresso"
       "  union all select timestamp '2026-03-01 11:01:00' from agendamento_progresso) h");
  // Removes three rows in one statement: 10:05 and 11:01 of the first schedule, 11:01 of the
  // second. Each is left with its 11:00.
  Exec("atual", "delete from agendamento_exe where horario_exe in ('2026-03-01 10:05:00', '2026-03-01 11:01:00')");
  const std::string totals =
      "select id_age_tot || ':' || sum(quantidade_tot) from agendamento_total"
      " group by id_age_tot order by id_age_tot";
  // The left join keeps schedules without executions and count(e.id_exe) gives 0 for them. The
  // text has the form id:number, as in totals, so the two lists can be compared directly.
  const std::string counts =
      "select a.id_age || ':' || count(e.id_exe) from agendamento a"
      " left join agendamento_exe e on e.id_age_exe = a.id_age group by a.id_age order by a.id_age";
  EXPECT_EQ(Values("atual", totals), Values("atual", counts));
  // Fixes the number itself at one per schedule, so that the comparison above cannot pass on two
  // empty results or on two equal but wrong ones.
  EXPECT_EQ(Values("atual", counts), Values("atual", "select id_age || ':1' from agendamento order by id_age"));

  // The executions go by the cascade here, not by a delete of their own, while the schedule that
  // their totals belong to is going as well.
  Exec("atual", "delete from agendamento where descricao_age = 'Agendado'");
  EXPECT_EQ(Values("atual", totals), Values("atual", counts));
  // Looks for rows of totals whose schedule is gone, without relying on the sums.
  EXPECT_EQ(Scalar("atual",
                   "select count(*) from agendamento_total t"
                   " where not exists (select 1 from agendamento a where a.id_age = t.id_age_tot)"),
            "0");
}

// Runs asked over the API stand beside the due slot of their minute, each number once.
TEST_F(ExecutionRulesTest, ManualRunsStandBesideTheDueSlot) {
  // Schedule and minute are those of the fixture's slot; only manual_exe differs, and that is
  // enough for the key of three columns.
  for (const char* manual : {"1", "2"}) {
    Exec("atual", std::string("insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, manual_exe,") +
                      " usuario_exe) select id_age, '2026-03-01 10:05:00', 'reservado', " + manual +
                      ", 'maria' from agendamento");
  }
  EXPECT_EQ(Values("atual", "select manual_exe from agendamento_exe order by manual_exe"), "0 1 2");
  // The due slot, number 0, has no user and shows as '-'; the two runs have the one they were
  // written with.
  EXPECT_EQ(Values("atual", "select coalesce(usuario_exe, '-') from agendamento_exe order by manual_exe"),
            "- maria maria");
  // FAIL is reached only if the insert goes through, and then ends the test. The kind of error is
  // checked too, so a refusal for another reason does not pass for the duplicate number.
  try {
    Exec("atual",
         "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, manual_exe)"
         " select id_age, '2026-03-01 10:05:00', 'reservado', 2 from agendamento");
    FAIL() << "a second run numbered 2";
  } catch (const db::DatabaseError& error) {
    EXPECT_EQ(error.Kind(), db::ErrorKind::kUniqueViolation) << error.what();
  }
}

// A schedule's run asked over the API in flight is one row, which goes when the run's end is written (or it is
// recorded missed), and only its own: a later run of the schedule keeps its row.
TEST_F(ExecutionRulesTest, TheRunInFlightGoesWithItsEnd) {
  // The :n is no bound parameter: text::ReplaceAll puts the number into the text before it is
  // sent. It replaces every ":n", so the statement must have no other; the times have only digits
  // after their colons.
  const std::string manual_run =
      "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, manual_exe, usuario_exe, reserva_exe)"
      " select id_age, '2026-03-01 10:05:00', 'reservado', :n, 'maria', '2026-03-01 10:05:30' from agendamento";
  // Reads the id and the time of claim from the execution itself, so it has to run after
  // manual_run with the same number.
  const std::string hold =
      "insert into agendamento_manual (id_age_man, id_exe_man, reserva_man)"
      " select id_age_exe, id_exe, reserva_exe from agendamento_exe where manual_exe = :n";
  // Gives the number of the run in flight, or -1 when there is none: min over no rows is null, and
  // coalesce turns that into a value Scalar can read. No run here has a negative number.
  const std::string in_flight =
      "select coalesce(min(e.manual_exe), -1) from agendamento_manual m"
      " join agendamento_exe e on e.id_exe = m.id_exe_man";
  // The first pass ends run 1 as respondido, the second ends run 2 as perdido. The second pass
  // also depends on the first: the primary key of agendamento_manual allows one row per schedule,
  // so run 2 can be held only because the row of run 1 is gone.
  for (const char* end : {"respondido", "perdido"}) {
    const std::string n = end == std::string("respondido") ? "1" : "2";
    Exec("atual", text::ReplaceAll(manual_run, ":n", n));
    Exec("atual", text::ReplaceAll(hold, ":n", n));
    EXPECT_EQ(Scalar("atual", in_flight), n);
    // The due slot's end and the run's other columns leave it.
    Exec("atual", "update agendamento_exe set estado_exe = 'respondido' where manual_exe = 0");
    // Changes the run without ending it: its state is still reservado, so the row in flight must
    // stay.
    Exec("atual", "update agendamento_exe set inicio_exe = reserva_exe where manual_exe = " + n);
    EXPECT_EQ(Scalar("atual", in_flight), n);
    // Only now is the state of the held run itself changed to an end, and with this update its row
    // must go.
    Exec("atual", std::string("update agendamento_exe set estado_exe = '") + end + "' where manual_exe = " + n);
    EXPECT_EQ(Scalar("atual", in_flight), "-1") << end;
  }
  // A run that ends late, after a later one of its schedule was claimed, leaves that one's row.
  Exec("atual", "update agendamento_exe set estado_exe = 'reservado' where manual_exe = 2");
  // Run 2 is back in reservado, but its row in agendamento_manual went when it first ended, so run
  // 3 can take the schedule's one place.
  Exec("atual", text::ReplaceAll(manual_run, ":n", "3"));
  Exec("atual", text::ReplaceAll(hold, ":n", "3"));
  // Run 2 ends while the row belongs to run 3. Both are of the same schedule, so removing by the
  // schedule alone would take the wrong row; it has to match the execution too, and 3 stays in
  // flight.
  Exec("atual", "update agendamento_exe set estado_exe = 'falhou' where manual_exe = 2");
  EXPECT_EQ(Scalar("atual", in_flight), "3");
  // It goes with its schedule.
  Exec("atual", "delete from agendamento");
  // The delete above goes through the foreign key's cascade, which removes the row of run 3
  // although that run never ended.
  EXPECT_EQ(Scalar("atual", "select count(*) from agendamento_manual"), "0");
}

// One statement that the database must refuse, with the kind of error and the constraint or column
// at fault. The label is used as the name of the test, so it must be unique and made of letters,
// digits and underscores.
struct Refusal {
  const char* label;
  const char* sql;
  db::ErrorKind kind;
  const char* names;  // what the engine's message names, in upper case
  // GoogleTest finds this by the type of its argument and prints the label for a failed case,
  // instead of the bytes of the struct.
  friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }
};

// ExecutionRulesTest is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ExecutionRefusalTest : public ExecutionRulesTest, public ::testing::WithParamInterface<Refusal> {};

// Each case starts from the fixture's rows: one schedule, its slot claimed at 10:05 and the
// progress row with id 1. The statements are written against exactly these.
TEST_P(ExecutionRefusalTest, IsRefusedByItsConstraint) {
  db::Connection connection("atual", manager_);
  db::Query statement(&connection);
  statement.Sql().SetText(GetParam().sql);
  try {
    statement.ExecSQL();
    FAIL() << "no error";
  } catch (const db::DatabaseError& error) {
    // The kind alone does not tell which rule refused the statement, as several constraints share
    // one kind. The name in the message, checked next, does.
    EXPECT_EQ(error.Kind(), GetParam().kind) << error.what();
    // Firebird names the objects in upper case, PostgreSQL in lower case.
    EXPECT_NE(text::ToUpper(error.what()).find(GetParam().names), std::string::npos) << error.what();
  }
}

// Some cases break a key within one statement: second_run_in_flight selects the one execution
// twice, so its two rows have the same schedule. place_taken_twice differs only in momento_cot, 1
// and 2, which is not in the key. Of the progress cases, id 1 meets the fixture's row and the
// primary key, while id 2 passes the key and fails the check. The id 999 stands for a schedule
// that does not exist. The lambda at the end makes names such as
// Agendamento/ExecutionRefusalTest.IsRefusedByItsConstraint/no_slot.
INSTANTIATE_TEST_SUITE_P(
    Agendamento, ExecutionRefusalTest,
    ::testing::Values(
        Refusal{"second_claim_of_a_slot",
                "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe)"
                " select id_age, '2026-03-01 10:05:00', 'respondido' from agendamento",
                db::ErrorKind::kUniqueViolation, "UQ_AGENDAMENTO_EXE_HORARIO"},
        Refusal{"unknown_state",
                "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe)"
                " select id_age, '2026-03-01 10:06:00', 'pendente' from agendamento",
                db::ErrorKind::kConstraintViolation, "CK_AGENDAMENTO_EXE_ESTADO"},
        Refusal{"state_in_other_case", "update agendamento_exe set estado_exe = 'RESERVADO'",
                db::ErrorKind::kConstraintViolation, "CK_AGENDAMENTO_EXE_ESTADO"},
        Refusal{"no_state",
                "insert into agendamento_exe (id_age_exe, horario_exe)"
                " select id_age, '2026-03-01 10:06:00' from agendamento",
                db::ErrorKind::kNotNullViolation, "ESTADO_EXE"},
        Refusal{"no_slot",
                "insert into agendamento_exe (id_age_exe, estado_exe) select id_age, 'reservado' from agendamento",
                db::ErrorKind::kNotNullViolation, "HORARIO_EXE"},
        Refusal{"execution_without_schedule",
                "insert into agendamento_exe (id_age_exe, horario_exe, estado_exe)"
                " values (999, '2026-03-01 10:06:00', 'reservado')",
                db::ErrorKind::kForeignKeyViolation, "FK_AGENDAMENTO_EXE_AGENDAMENTO"},
        Refusal{"second_progress_row",
                "insert into agendamento_progresso (id_pro, minuto_pro) values (1, '2026-03-01 10:06:00')",
                db::ErrorKind::kUniqueViolation, "PK_AGENDAMENTO_PROGRESSO"},
        Refusal{"progress_other_id",
                "insert into agendamento_progresso (id_pro, minuto_pro) values (2, '2026-03-01 10:06:00')",
                db::ErrorKind::kConstraintViolation, "CK_AGENDAMENTO_PROGRESSO_UM"},
        Refusal{"progress_without_minute", "update agendamento_progresso set minuto_pro = null",
                db::ErrorKind::kNotNullViolation, "MINUTO_PRO"},
        Refusal{"second_run_in_flight",
                "insert into agendamento_manual (id_age_man, id_exe_man, reserva_man)"
                " select id_age_exe, id_exe, reserva_exe from agendamento_exe"
                " union all select id_age_exe, id_exe, reserva_exe from agendamento_exe",
                db::ErrorKind::kUniqueViolation, "PK_AGENDAMENTO_MANUAL"},
        Refusal{"run_in_flight_without_schedule",
                "insert into agendamento_manual (id_age_man, id_exe_man, reserva_man)"
                " values (999, 1, '2026-03-01 10:06:00')",
                db::ErrorKind::kForeignKeyViolation, "FK_AGENDAMENTO_MANUAL"},
        Refusal{"host_process_twice",
                "insert into agendamento_host (host_hos, pid_hos, inicio_hos, batida_hos)"
                " select 'maquina', 7, reserva_exe, reserva_exe from agendamento_exe"
                " union all select 'maquina', 7, reserva_exe, reserva_exe from agendamento_exe",
                db::ErrorKind::kUniqueViolation, "PK_AGENDAMENTO_HOST"},
        Refusal{"place_taken_twice",
                "insert into agendamento_cota (usuario_cot, vaga_cot, momento_cot)"
                " select 'maria', 0, 1 from agendamento union all select 'maria', 0, 2 from agendamento",
                db::ErrorKind::kUniqueViolation, "PK_AGENDAMENTO_COTA"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace data
