// PostgreSQL sequences through GenIdFactory, on a database made from db/postgresql/agendamento.sql on the private
// server of scripts/postgres-server.sh; skipped without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/gen_id.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/postgresql/gen_id.h"
#include "platform/db/query.h"
#include "support/error_of.h"
#include "support/pg_test.h"

namespace data {
namespace {

using db::postgresql::GenIdPostgres;
using support::ErrorOf;

// Takes sequences through draws, reads, sets and catalogue look-ups, and checks the generator's
// answers against plain SQL and against inserts that use the same sequence. SetUp applies the
// schema script before each test that is not skipped, and the expected numbers are absolute, so
// they rely on sequences that nobody has drawn from. Factories work on connection_; where a second
// view or real concurrency is needed, a test opens more connections from kDefinition.
// NamedSequence and Lookup are the case tables of the two parameterised tests.
class PgGenIdTest : public support::PgTest {
 protected:
  void SetUp() override {
    PgTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here;
    // otherwise the script would be applied without a server.
    if (IsSkipped()) return;
    database_->ApplyScript(std::filesystem::path(QUORVANE_SOURCE_DIR) / "db" / "postgresql" / "agendamento.sql");
  }

  // Gives the factory's current generator as its concrete class, for its GeneratorName(). Throws
  // std::bad_cast if the factory chose another class.
  GenIdPostgres& Sequences(GenIdFactory& factory) { return dynamic_cast<GenIdPostgres&>(factory.Generator()); }

  // Stores one schedule and returns the key the database gave it. Each call takes one value from
  // the sequence behind id_age, which the look-up test counts on.
  std::int64_t NewSchedule() {
    db::Query insert(&connection_);
    insert.Sql().SetText(
        "insert into agendamento (descricao_age, callback_age) values ('a', 'http://127.0.0.1/a') returning id_age");
    // The RETURNING row stays in the query after ExecSQL, so the key is read from there without a
    // second statement.
    insert.ExecSQL();
    return insert.FieldByName("id_age").AsLargeInt();
  }

  db::Connection connection_{kDefinition, manager_};
};

// One sequence taken through its steps; kSet answers nothing.
enum class Op { kNext, kCurrent, kSet };
// argument is the increment for kNext and the new value for kSet; kCurrent ignores it. expected is
// not looked at for kSet.
struct Step {
  Op op;
  std::int64_t argument;
  std::int64_t expected;
};

// name and stored differ where folding or quoting matters: GEN_X is read back as gen_x, and Gen X
// needs double quotes in a statement.
struct NamedSequence {
  const char* test_name;
  const char* create;  // empty: the schema's own
  const char* name;    // as given to ByName
  const char* stored;  // as a statement names it, to read it apart from the generator
};

void PrintTo(const NamedSequence& c, std::ostream* out) {
  *out << c.test_name;
}

class PgSequenceStepsTest : public PgGenIdTest, public ::testing::WithParamInterface<NamedSequence> {};

TEST_P(PgSequenceStepsTest, NextCurrentAndSet) {
  const NamedSequence& c = GetParam();
  if (*c.create != '\0') Exec(c.create);
  auto factory = GenIdFactory::GetInstance(&connection_);
  Generator& sequence = factory.ByName(c.name);
  // The name is kept as given: GEN_X stays in upper case here although the sequence it reaches is
  // gen_x.
  EXPECT_EQ(Sequences(factory).GeneratorName(), c.name);
  // PostgreSQL shows last_value 1 with is_called false for a sequence not yet drawn from, yet
  // CurrentValue() has to answer 0. An increment above 1 answers the last of the values it takes:
  // 2 from 2 gives 4, and 5 from 101 gives 106.
  const Step steps[] = {
      {Op::kCurrent, 0, 0},  // never drawn from
      {Op::kNext, 1, 1},      {Op::kNext, 1, 2},    {Op::kCurrent, 0, 2},
      {Op::kNext, 0, 2},      {Op::kNext, -3, 2},  // reads, never moves back
      {Op::kNext, 2, 4},      {Op::kCurrent, 0, 4}, {Op::kSet, 100, 0},
      {Op::kCurrent, 0, 100}, {Op::kNext, 1, 101},  {Op::kNext, 5, 106},
  };
  for (const Step& step : steps) {
    switch (step.op) {
      case Op::kNext:
        EXPECT_EQ(sequence.NextValue(static_cast<int>(step.argument)), step.expected) << "next " << step.argument;
        break;
      case Op::kCurrent:
        EXPECT_EQ(sequence.CurrentValue(), step.expected) << "current after " << step.expected;
        break;
      case Op::kSet:
        // Nothing to compare here: the kCurrent step that follows checks that 100 became the
        // current value.
        sequence.SetValue(step.argument);
        break;
    }
  }
  // The value lives in the database: another connection's generator and plain SQL see it.
  db::Connection other(kDefinition, manager_);
  EXPECT_EQ(GenIdFactory::GetInstance(&other).ByName(c.name).CurrentValue(), 106);
  // Goes round the generator altogether. Scalar answers text, hence 106 as a string.
  EXPECT_EQ(Scalar(std::string("select last_value from ") + c.stored), "106");
}

// GEN_X has no exact match and falls back to gen_x, while Gen X exists only in its mixed case, so
// both ways of matching are needed. The name with a quote has to reach the database without
// breaking the statement.
INSTANTIATE_TEST_SUITE_P(Names, PgSequenceStepsTest,
                         ::testing::Values(NamedSequence{"Plain", "create sequence gen_x", "gen_x", "gen_x"},
                                           NamedSequence{"FoldedToLowerCase", "create sequence gen_x", "GEN_X",
                                                         "gen_x"},
                                           NamedSequence{"Quoted", "create sequence \"Gen X\"", "Gen X", "\"Gen X\""},
                                           NamedSequence{"WithAQuote", "create sequence \"it's\"", "it's", "\"it's\""},
                                           // the change log's keys
                                           NamedSequence{"ChangeLog", "", "GEN_GR_LOG", "gen_gr_log"}),
                         [](const auto& info) { return info.param.test_name; });

TEST_F(PgGenIdTest, ValuesAreTakenOutsideTheCallersTransaction) {
  auto factory = GenIdFactory::GetInstance(&connection_);
  connection_.StartTransaction();
  const std::int64_t taken = factory.ByName("gen_gr_log").NextValue(1);
  connection_.Rollback();
  EXPECT_EQ(factory.Generator().CurrentValue(), taken);
  // A further draw goes on from taken, so the number drawn before the rollback is not handed out
  // again.
  EXPECT_EQ(factory.Generator().NextValue(1), taken + 1);
}

// Every caller gets values of its own, drawn one or several at a time, from connections of their own at once.
TEST_F(PgGenIdTest, ConcurrentCallersNeverShareAValue) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 40;
  std::mutex mutex;
  std::vector<std::int64_t> answered;
  std::int64_t drawn = 0;
  {
    // A jthread joins in its destructor, so the end of this block waits for the threads. Only then
    // can answered and drawn be read without the mutex.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop goes on changing it while the threads run.
      threads.emplace_back([&, t] {
        // Each thread has its own connection and factory, so the draws meet in the database and
        // not in a shared object.
        db::Connection connection(kDefinition, manager_);
        auto factory = GenIdFactory::GetInstance(&connection);
        Generator& sequence = factory.ByName("GEN_GR_LOG");
        for (int i = 0; i < kDraws; ++i) {
          // Increments run through 1, 2 and 3, shifted by thread: thread 0 starts 1, 2, 3 and
          // thread 1 starts 2, 3, 1, so single and multiple draws overlap.
          const int increment = 1 + (t + i) % 3;
          const std::int64_t value = sequence.NextValue(increment);
          // Locked only after the draw; a lock around NextValue would put the callers in line and
          // leave no concurrency to test.
          std::lock_guard lock(mutex);
          answered.push_back(value);
          drawn += increment;
        }
      });
    }
  }
  ASSERT_EQ(answered.size(), static_cast<size_t>(kThreads * kDraws));
  EXPECT_EQ(std::set<std::int64_t>(answered.begin(), answered.end()).size(), answered.size());
  // The sequence started at 0, so it has to end at the sum of the increments: 79 + 80 + 81 + 79 =
  // 319 for the four threads.
  EXPECT_EQ(GenIdFactory::GetInstance(&connection_).ByName("gen_gr_log").CurrentValue(), drawn);
}

struct Lookup {
  const char* test_name;
  const char* table;
  const char* column;  // null: ByTable
  const char* found;   // null: not found
};

void PrintTo(const Lookup& c, std::ostream* out) {
  *out << c.test_name;
}

class PgGenIdLookupTest : public PgGenIdTest, public ::testing::WithParamInterface<Lookup> {};

// A sequence found in the catalogue is the one the table's identity column draws from.
TEST_P(PgGenIdLookupTest, FindsTheIdentitySequenceOrSaysWhatWasNotFound) {
  const Lookup& c = GetParam();
  auto factory = GenIdFactory::GetInstance(&connection_);
  // The return type is written out because a deduced one would drop the reference and return a
  // generator by value.
  const auto lookup = [&]() -> Generator& {
    return c.column == nullptr ? factory.ByTable(c.table) : factory.ByColumn(c.table, c.column);
  };
  if (c.found == nullptr) {
    std::string expected = std::string("Não foi encontrado o generador através da tabela ") + c.table;
    if (c.column != nullptr) expected += std::string(" e coluna ") + c.column;
    EXPECT_EQ(ErrorOf(lookup), expected);
    // A failed look-up leaves the name empty, so nothing half found stays in the factory.
    EXPECT_EQ(Sequences(factory).GeneratorName(), "");
    return;
  }
  Generator& sequence = lookup();
  EXPECT_EQ(Sequences(factory).GeneratorName(), c.found);
  // NewSchedule() moves only the sequence of id_age, so the case of the log table ends with its
  // name.
  if (std::string(c.found) != "agendamento_id_age_seq") return;
  // Inserts and draws take turns on one sequence: 1 for the insert, 2 for the draw, 3 for the next
  // insert. With two separate counters the second insert would get 2.
  EXPECT_EQ(NewSchedule(), 1);
  EXPECT_EQ(sequence.CurrentValue(), 1);
  EXPECT_EQ(sequence.NextValue(1), 2);
  EXPECT_EQ(NewSchedule(), 3);
}

// The names found follow PostgreSQL's pattern for identity columns, table_column_seq: agendamento
// and id_age give agendamento_id_age_seq.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgGenIdLookupTest,
    ::testing::Values(Lookup{"ByTable", "agendamento", nullptr, "agendamento_id_age_seq"},
                      Lookup{"ByTableInAnyCase", "Agendamento", nullptr, "agendamento_id_age_seq"},
                      Lookup{"ByTableOfTheLog", "AGENDAMENTO_LOG", nullptr, "agendamento_log_id_log_seq"},
                      Lookup{"ByTableWithoutIdentity", "agendamento_progresso", nullptr, nullptr},
                      Lookup{"ByTableMissing", "nao_existe", nullptr, nullptr},
                      Lookup{"ByColumn", "agendamento", "id_age", "agendamento_id_age_seq"},
                      Lookup{"ByColumnTableInAnyCase", "AGENDAMENTO", "id_age", "agendamento_id_age_seq"},
                      // the column is taken as it is given
                      Lookup{"ByColumnInUpperCase", "agendamento", "ID_AGE", nullptr},
                      Lookup{"ByColumnWithoutIdentity", "agendamento", "descricao_age", nullptr},
                      Lookup{"ByColumnOfAMissingTable", "nao_existe", "id_age", nullptr}),
    [](const auto& info) { return info.param.test_name; });

TEST_F(PgGenIdTest, NothingToReadBeforeALookUp) {
  auto factory = GenIdFactory::GetInstance(&connection_);
  // Each lambda has a type of its own, and a braced list needs a single one, so they are wrapped
  // in std::function.
  for (const auto& call : {std::function<void()>([&] { factory.Generator().NextValue(1); }),
                           std::function<void()>([&] { factory.Generator().CurrentValue(); }),
                           std::function<void()>([&] { factory.Generator().SetValue(1); })}) {
    EXPECT_EQ(ErrorOf(call), "O generator não está definido");
  }
}

// A name is an identifier, never SQL. Taken as it is given, it is refused by the database when it is read, moved
// or set, and nothing else happens.
TEST_F(PgGenIdTest, NamesThatAreNotSequencesFailInTheDatabase) {
  // A real sequence and one stored schedule are there so that a name cut short, or a second
  // statement carried along, would leave a mark for the checks at the end.
  Exec("create sequence gen_x");
  NewSchedule();
  auto factory = GenIdFactory::GetInstance(&connection_);
  // Unlike the Firebird generator, this one neither trims spaces nor refuses an empty name by
  // itself: both get as far as the database.
  const std::string names[] = {
      "gen_que_nao_existe",
      "gen_x; drop table agendamento",
      "gen_x where false union select 7 --",
      "gen_x\"; delete from agendamento; --",
      "'gen_x'); delete from agendamento; --",
      "\"gen_x\"",
      " gen_x",
      "",
  };
  for (const std::string& name : names) {
    Generator& sequence = factory.ByName(name);
    EXPECT_EQ(Sequences(factory).GeneratorName(), name);
    // One value, several at once and a mere read, the kinds of increment that the steps test tells
    // apart.
    for (const int increment : {1, 3, 0}) {
      EXPECT_THROW(sequence.NextValue(increment), db::DatabaseError) << name << " next " << increment;
    }
    EXPECT_THROW(sequence.CurrentValue(), db::DatabaseError) << name;
    EXPECT_THROW(sequence.SetValue(50), db::DatabaseError) << name;
  }
  try {
    factory.ByName("gen_que_nao_existe").CurrentValue();
    ADD_FAILURE() << "a missing sequence was read";
  } catch (const db::DatabaseError& error) {
    // 42P01 is PostgreSQL's undefined_table; it covers sequences too, since they are relations
    // like tables.
    EXPECT_EQ(error.SqlState(), "42P01") << error.what();
  }
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "1");
  // Still 0: none of the refused draws moved gen_x and none of the refused sets left it at 50.
  EXPECT_EQ(factory.ByName("gen_x").CurrentValue(), 0);
}

}  // namespace
}  // namespace data
