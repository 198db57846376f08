// Cached updates, master-detail links, the schema adapter and array DML on the real schedule schema.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/db/database_error.h"
#include "support/schedule_data_sets.h"

namespace db {
namespace {

using support::ScheduleDataSets;

// The helpers either write straight to the tables or stage rows in a dataset. The Append ones stop
// at Post, which only fills the cache, so a test has to call ApplyUpdates before the database sees
// those rows.
class CachedUpdatesTest : public support::ScheduleDbTest {
 protected:
  // A committed schedule with its times; answers its id.
  std::int64_t StoreSchedule(const std::string& description, const std::vector<std::string>& times = {}) {
    Query insert(&connection_);
    // The returning clause hands the generated key back through the query's own first field after
    // ExecSQL, so no second select is needed. The schedule has to go in before its times, which
    // refer to that key.
    insert.Sql().SetText(
        "insert into agendamento (descricao_age, callback_age, status_age) values (:d, 'http://x/cb', 1) "
        "returning id_age");
    insert.ParamByName("d").SetValue(Value::String(description));
    insert.ExecSQL();
    const std::int64_t id = insert.Fields(0).AsLargeInt();
    for (const std::string& time : times) {
      Exec("insert into agendamento_hora (id_age_ora, hora_ora) values (" + std::to_string(id) + ", '" + time + "')");
    }
    return id;
  }

  // Without the callback, CALLBACK_AGE stays null. Post accepts such a row, and the refusal comes
  // from the database's not-null rule when the row is applied, which is how the failing tests get
  // their bad row.
  static void AppendSchedule(Query& query, const std::string& description, bool with_callback = true) {
    query.Append();
    query.FieldByName("DESCRICAO_AGE").SetValue(Value::String(description));
    if (with_callback) query.FieldByName("CALLBACK_AGE").SetValue(Value::String("http://x/" + description));
    query.FieldByName("STATUS_AGE").SetValue(Value::Integer(1));
    query.Post();
  }

  // No ID_AGE_ORA is set here: the link to the master supplies it. The master must therefore
  // already stand on the schedule that the time belongs to.
  static void AppendTime(Query& horarios, const std::string& time) {
    horarios.Append();
    horarios.FieldByName("HORA_ORA").SetValue(Value::String(time));
    horarios.Post();
  }

  // The list query open on every schedule, keyed like the record query.
  static void OpenList(ScheduleDataSets& data_sets) {
    Query& list = data_sets.pesquisa;
    // Prepare comes first so that ID_AGE can be looked up and marked as the key before Open reads
    // any rows. Updates and deletes from this list then find their row by that field.
    list.Prepare();
    list.FieldByName("ID_AGE").SetFlag(ProviderFlag::kInKey, true);
    list.FieldByName("ID_AGE").SetReadOnly(true);
    list.Open();
  }

  // Walks the rows that the current change filter lets through, in the dataset's order, and leaves
  // the query at its end. Callers go back with First before they read a particular row.
  static std::vector<std::string> Descriptions(Query& query) {
    std::vector<std::string> names;
    for (query.First(); !query.Eof(); query.Next())
      names.push_back(query.FieldByName("DESCRICAO_AGE").AsString());
    return names;
  }
};

TEST_F(CachedUpdatesTest, MasterAndTimesGoInOneApplyWithTheGeneratedKey) {
  ScheduleDataSets data_sets(connection_);
  data_sets.OpenEmpty();
  AppendSchedule(data_sets.cadastro, "nova");
  const std::int64_t provisional = data_sets.cadastro.FieldByName("ID_AGE").AsLargeInt();
  EXPECT_LT(provisional, 0);
  AppendTime(data_sets.horarios, "10:00:00");
  AppendTime(data_sets.horarios, "11:30:00");

  std::int64_t id_in_hook = 0;
  std::vector<std::int64_t> detail_ids_in_hook;
  // The hook copies the keys at the moment it runs. Comparing them with the final id further down
  // shows that master and details had already been given the generated key by then, not some time
  // after the hook.
  data_sets.adapter.SetAfterApplyUpdates([&](SchemaAdapter&, int) {
    id_in_hook = data_sets.cadastro.FieldByName("ID_AGE").AsLargeInt();
    Query& times = data_sets.horarios;
    for (times.First(); !times.Eof(); times.Next())
      detail_ids_in_hook.push_back(times.FieldByName("ID_AGE_ORA").AsLargeInt());
  });

  // In the caller's transaction: nothing is visible to others until the caller commits.
  connection_.StartTransaction();
  // The argument is the number of errors tolerated and the result is the number met. The count
  // below reads 0 because Scalar does not see the uncommitted work of connection_.
  ASSERT_EQ(data_sets.adapter.ApplyUpdates(0), 0);
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
  connection_.Commit();

  // Read from the dataset without reopening it: the apply itself has replaced the negative key in
  // the cached row.
  const std::int64_t id = data_sets.cadastro.FieldByName("ID_AGE").AsLargeInt();
  EXPECT_GT(id, 0);
  EXPECT_EQ(id_in_hook, id);
  EXPECT_EQ(detail_ids_in_hook, (std::vector<std::int64_t>{id, id}));
  // The database's default comes back with the generated key.
  EXPECT_EQ(data_sets.cadastro.FieldByName("URL_VALIDA_AGE").GetValue(), Value::Boolean(false));
  EXPECT_GT(data_sets.horarios.FieldByName("ID_ORA").AsLargeInt(), 0);
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora where id_age_ora = " + std::to_string(id)), "2");
  EXPECT_EQ(Scalar("select descricao_age from agendamento where id_age = " + std::to_string(id)), "nova");
}

// One apply carries a change of the master and a change of one detail. No transaction is opened
// here, so the apply has to commit by itself for the selects below to see the result.
TEST_F(CachedUpdatesTest, UpdateOfTheMasterAndOneTime) {
  const std::int64_t id = StoreSchedule("antes", {"10:00:00", "11:00:00"});
  const std::string where = " where id_age = " + std::to_string(id);
  ScheduleDataSets data_sets(connection_);
  data_sets.OpenById(id);
  ASSERT_EQ(data_sets.horarios.RecordCount(), 2u);
  data_sets.cadastro.Edit();
  data_sets.cadastro.FieldByName("DESCRICAO_AGE").SetValue(Value::String("depois"));
  data_sets.cadastro.Post();
  // The first time is the 10:00:00 row. Moving it to 12:15:00 puts it behind the untouched
  // 11:00:00 in the ordered result, so the expected text also shows that the other row kept its
  // value.
  data_sets.horarios.First();
  data_sets.horarios.Edit();
  data_sets.horarios.FieldByName("HORA_ORA").SetValue(Value::String("12:15:00"));
  data_sets.horarios.Post();

  ASSERT_EQ(data_sets.adapter.ApplyUpdates(0), 0);
  EXPECT_EQ(Scalar("select descricao_age from agendamento" + where), "depois");
  // A field that was not edited must keep its stored value, here the 1 written by StoreSchedule.
  EXPECT_EQ(Scalar("select status_age from agendamento" + where), "1");
  EXPECT_EQ(
      Column("select hora_ora from agendamento_hora where id_age_ora = " + std::to_string(id) + " order by hora_ora",
             " "),
      "11:00:00 12:15:00");
}

TEST_F(CachedUpdatesTest, DeletingTheMasterTakesItsTimesByCascade) {
  const std::int64_t id = StoreSchedule("apagar", {"10:00:00", "11:00:00"});
  // A second schedule with the same time of day proves that the cascade goes by the schedule's key
  // and not by the hour.
  const std::int64_t other = StoreSchedule("fica", {"10:00:00"});
  ScheduleDataSets data_sets(connection_);
  data_sets.OpenById(id);
  data_sets.cadastro.Delete();
  EXPECT_TRUE(data_sets.horarios.IsEmpty());
  EXPECT_FALSE(data_sets.horarios.UpdatesPending());  // the database removes them, not the cache
  // The master is applied alone, without the adapter, because the details have no changes of their
  // own to send.
  ASSERT_EQ(data_sets.cadastro.ApplyUpdates(0), 0);
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora where id_age_ora = " + std::to_string(id)), "0");
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora where id_age_ora = " + std::to_string(other)), "1");
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "1");
}

// The parameter tells who owns the transaction: true when the test starts one before the apply,
// false when the apply has to open and close its own.
class FailingApplyTest : public CachedUpdatesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailingApplyTest, FirstFailingRowStopsTheApplyAndTheRollbackLeavesNothing) {
  const bool callers_transaction = GetParam();
  ScheduleDataSets data_sets(connection_);
  data_sets.OpenEmpty();
  for (const char* description : {"primeiro", "sem-callback", "terceiro"}) {
    // The conversion to std::string makes this a comparison of text; two const char pointers would
    // be compared by address. Only the middle schedule loses its callback, so there is one good
    // row before the failure and one after it.
    AppendSchedule(data_sets.cadastro, description, std::string(description) != "sem-callback");
    AppendTime(data_sets.horarios, "09:00:00");
  }
  std::vector<std::string> seen;
  // The hook only takes notes. The row is still sent to the database afterwards, as the not-null
  // error on the second one shows.
  data_sets.cadastro.SetUpdateRecord(
      [&](DataSet& data_set, UpdateRequest) { seen.push_back(data_set.FieldByName("DESCRICAO_AGE").AsString()); });
  int details_seen = 0;
  data_sets.horarios.SetUpdateRecord([&](DataSet&, UpdateRequest) { ++details_seen; });

  if (callers_transaction) connection_.StartTransaction();
  EXPECT_EQ(data_sets.adapter.ApplyUpdates(0), 1);
  // With no errors tolerated, the second row ends the run: "terceiro" is never offered to the
  // hook.
  EXPECT_EQ(seen, (std::vector<std::string>{"primeiro", "sem-callback"}));
  // Masters go before details, so a failure among the masters means that no time was tried at all.
  EXPECT_EQ(details_seen, 0);
  EXPECT_EQ(connection_.InTransaction(), callers_transaction);  // the caller decides about its transaction
  if (callers_transaction) connection_.Rollback();

  // "primeiro" had already been accepted by the database when the second row failed, so a count of
  // 0 proves that it was rolled back, by the apply or by the caller.
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
  EXPECT_EQ(Scalar("select count(*) from agendamento_hora"), "0");

  Query& cadastro = data_sets.cadastro;
  // Switching off the three ordinary kinds and asking for errors leaves just the row that failed,
  // which makes it the current row for RowError.
  cadastro.SetFilterChanges({.unmodified = false, .modified = false, .inserted = false, .has_errors = true});
  ASSERT_EQ(cadastro.RecordCount(), 1u);
  EXPECT_EQ(cadastro.FieldByName("DESCRICAO_AGE").AsString(), "sem-callback");
  ASSERT_NE(cadastro.RowError(), nullptr);
  EXPECT_EQ(cadastro.RowError()->Kind(), ErrorKind::kNotNullViolation);
  cadastro.SetFilterChanges({});
  EXPECT_EQ(cadastro.RecordCount(), 3u);  // every change is still there to be applied again
}

INSTANTIATE_TEST_SUITE_P(Transactions, FailingApplyTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CallersTransaction" : "OwnTransaction"; });

// Follows one changed, one deleted and one inserted row past a successful apply. The cache keeps
// their status and old values until CommitUpdates, so the filters can still tell them apart.
TEST_F(CachedUpdatesTest, OldValuesAndChangeFilterAfterAnApply) {
  StoreSchedule("A");
  StoreSchedule("B");
  ScheduleDataSets data_sets(connection_);
  OpenList(data_sets);
  Query& list = data_sets.pesquisa;
  list.First();
  list.Edit();
  list.FieldByName("DESCRICAO_AGE").SetValue(Value::String("A2"));
  list.Post();
  // Next steps from A to B, so B is the row that is deleted. The table then holds A2 and C, while
  // the cache still remembers B.
  list.Next();
  list.Delete();
  AppendSchedule(list, "C");
  ASSERT_EQ(list.ApplyUpdates(0), 0);

  list.First();
  EXPECT_EQ(list.GetUpdateStatus(), UpdateStatus::kModified);
  EXPECT_EQ(list.FieldByName("DESCRICAO_AGE").OldValue(), Value::String("A"));
  EXPECT_EQ(list.FieldByName("DESCRICAO_AGE").GetValue(), Value::String("A2"));
  struct Case {
    ChangeFilter filter;
    std::vector<std::string> rows;
  };
  // The default filter shows everything but deleted rows, hence A2 and C. The other cases turn on
  // one kind at a time and get C, B and A2.
  for (const Case& c : {Case{{}, {"A2", "C"}}, Case{{.unmodified = false, .modified = false, .inserted = true}, {"C"}},
                        Case{{.unmodified = false, .modified = false, .inserted = false, .deleted = true}, {"B"}},
                        Case{{.unmodified = false, .modified = true, .inserted = false}, {"A2"}}}) {
    list.SetFilterChanges(c.filter);
    EXPECT_EQ(Descriptions(list), c.rows);
  }
  list.SetFilterChanges({.unmodified = false, .modified = false, .inserted = true});
  EXPECT_GT(list.FieldByName("ID_AGE").AsLargeInt(), 0);

  list.SetFilterChanges({});
  // Makes the current values the new baseline: the old value of the first row goes from A to A2,
  // and B leaves the cache, so that even a filter with deleted rows no longer finds it.
  list.CommitUpdates();
  EXPECT_FALSE(list.UpdatesPending());
  list.First();
  EXPECT_EQ(list.FieldByName("DESCRICAO_AGE").OldValue(), Value::String("A2"));
  list.SetFilterChanges({.deleted = true});
  EXPECT_EQ(Descriptions(list), (std::vector<std::string>{"A2", "C"}));
  EXPECT_EQ(Column("select descricao_age from agendamento order by 1", " "), "A2 C");
}

TEST_F(CachedUpdatesTest, UpdateRecordHookSeesInsertUpdateAndDelete) {
  StoreSchedule("A");
  StoreSchedule("B");
  ScheduleDataSets data_sets(connection_);
  OpenList(data_sets);
  Query& list = data_sets.pesquisa;
  list.First();
  list.Edit();
  list.FieldByName("DESCRICAO_AGE").SetValue(Value::String("A2"));
  list.Post();
  list.Next();
  list.Delete();
  AppendSchedule(list, "C");

  using Seen = std::tuple<UpdateRequest, UpdateStatus, std::string, std::string, bool>;
  std::vector<Seen> seen;
  // Status, values and key are copied during the call, because the apply changes them later: C
  // gets its positive key only after its hook has run.
  list.SetUpdateRecord([&](DataSet& data_set, UpdateRequest request) {
    const Field& description = data_set.FieldByName("DESCRICAO_AGE");
    seen.emplace_back(request, data_set.GetUpdateStatus(), description.AsString(), description.OldValue().AsString(),
                      data_set.FieldByName("ID_AGE").AsLargeInt() > 0);
  });
  ASSERT_EQ(list.ApplyUpdates(0), 0);
  // Deletes come first, then inserts, then updates, although the edits were made in the order
  // update, delete, insert. A deleted row still reads its last value, and the old value of an
  // inserted row reads as empty text.
  const std::vector<Seen> expected = {
      {UpdateRequest::kDelete, UpdateStatus::kDeleted, "B", "B", true},
      {UpdateRequest::kInsert, UpdateStatus::kInserted, "C", "", false},  // the key is not generated yet
      {UpdateRequest::kUpdate, UpdateStatus::kModified, "A2", "A", true},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(CachedUpdatesTest, RowChangedByAnotherConnectionFailsTheApply) {
  const std::int64_t id = StoreSchedule("A");
  ScheduleDataSets data_sets(connection_);
  data_sets.OpenById(id);
  // The row disappears after the dataset has loaded it, so the cached edit still posts, but its
  // update statement matches nothing. The apply counts that as an error instead of passing over
  // it.
  Exec("delete from agendamento where id_age = " + std::to_string(id));
  data_sets.cadastro.Edit();
  data_sets.cadastro.FieldByName("STATUS_AGE").SetValue(Value::Integer(0));
  data_sets.cadastro.Post();
  EXPECT_EQ(data_sets.cadastro.ApplyUpdates(0), 1);
  data_sets.cadastro.SetFilterChanges({.has_errors = true});
  ASSERT_NE(data_sets.cadastro.RowError(), nullptr);
  EXPECT_NE(std::string(data_sets.cadastro.RowError()->what()).find("changed 0 rows instead of 1"), std::string::npos);
}

TEST_F(CachedUpdatesTest, ArrayDmlRunsOncePerRowAndSumsTheAffectedRows) {
  Query insert(&connection_);
  insert.Sql().SetText("insert into agendamento_log (usuario_log, acao_log) values (:usuario, :acao)");
  // The size has to be set before the loop, since SetValue addresses a row of the parameter array
  // by its index.
  insert.SetArraySize(3);
  for (size_t row = 0; row < 3; ++row) {
    insert.ParamByName("usuario").SetValue(row, Value::String("u" + std::to_string(row)));
    insert.ParamByName("acao").SetValue(row, Value::Integer(static_cast<std::int32_t>(row)));
  }
  connection_.StartTransaction();
  EXPECT_EQ(insert.Execute(insert.ArraySize()), 3);
  EXPECT_EQ(insert.RowsAffected(), 3);
  EXPECT_EQ(Scalar("select count(*) from agendamento_log"), "0");  // inside the caller's transaction
  connection_.Commit();
  EXPECT_EQ(Column("select usuario_log from agendamento_log order by 1", ","), "u0,u1,u2");

  // The first argument is how many rows to run and the second where to start. Two rows from 1 end
  // at row 2, the last of the three; three rows from 1 would need a row 3, which the next call but
  // one shows to be an error.
  EXPECT_EQ(insert.Execute(2, 1), 2);  // rows 1 and 2 only
  // u0 was stored by the first run alone, so one copy means that the second run skipped row 0.
  EXPECT_EQ(Scalar("select count(*) from agendamento_log where usuario_log = 'u0'"), "1");
  EXPECT_THROW(insert.Execute(3, 1), DatabaseError);
  // An empty array is no error: nothing runs and the total is 0.
  insert.SetArraySize(0);
  EXPECT_EQ(insert.Execute(0), 0);

  const std::int64_t a = StoreSchedule("A");
  const std::int64_t b = StoreSchedule("B");
  Query update(&connection_);
  update.Sql().SetText("update agendamento set status_age = :status where id_age = :id");
  update.SetArraySize(3);
  // No schedule has the key -5, so the three runs change 1, 0 and 1 rows and the total is 2. A run
  // without a match does not stop the others.
  const std::int64_t ids[] = {a, -5, b};
  for (size_t row = 0; row < 3; ++row) {
    update.ParamByName("status").SetValue(row, Value::Integer(7));
    update.ParamByName("id").SetValue(row, Value::LargeInt(ids[row]));
  }
  EXPECT_EQ(update.Execute(3), 2);
  EXPECT_EQ(Scalar("select count(*) from agendamento where status_age = 7"), "2");
}

TEST_F(CachedUpdatesTest, ArrayDmlRowThatFailsLeavesNothingOfItsOwnRun) {
  Query insert(&connection_);
  insert.Sql().SetText("insert into agendamento (descricao_age, callback_age) values (:d, :c)");
  insert.SetArraySize(3);
  for (size_t row = 0; row < 3; ++row) {
    insert.ParamByName("d").SetValue(row, Value::String("d" + std::to_string(row)));
    // Row 1 never gets a value for :c, so it is sent as null and refused after row 0 has already
    // gone in. With no transaction from the caller, the whole array run is undone, including row
    // 0.
    if (row != 1) insert.ParamByName("c").SetValue(row, Value::String("http://x"));
  }
  try {
    insert.Execute(3);
    FAIL() << "a row without callback was stored";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kNotNullViolation);
  }
  EXPECT_EQ(Scalar("select count(*) from agendamento"), "0");
}

}  // namespace
}  // namespace db
