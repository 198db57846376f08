// Cached updates, change filters and master-detail links on memory tables: the dataset behaviour that does not
// need a database.
#include "platform/db/mem_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/db/schema_adapter.h"

namespace db {
namespace {

// A generated field is also made read-only, so tests cannot assign it; in these tables that is the
// ID.
FieldDef Def(std::string name, FieldType type, bool auto_generated = false) {
  FieldDef def;
  def.name = std::move(name);
  def.type = type;
  def.auto_generated = auto_generated;
  def.read_only = auto_generated;
  return def;
}

// Holds a master and a detail table, both open and empty when a test begins. They stay independent
// until a test calls Link.
class MemTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_.SetName("qryMaster");
    master_.SetFieldDefs(
        {Def("ID", FieldType::kLargeint, true), Def("NAME", FieldType::kString), Def("STATUS", FieldType::kSmallint)});
    // Marks ID as the key of the master's rows.
    master_.FieldByName("ID").SetFlag(ProviderFlag::kInKey, true);
    master_.Open();
    detail_.SetName("qryDetail");
    detail_.SetFieldDefs(
        {Def("ID", FieldType::kLargeint, true), Def("MASTER_ID", FieldType::kLargeint), Def("AT", FieldType::kTime)});
    detail_.Open();
  }

  // Adds a committed master row (as if read from a database).
  void AddMaster(const std::string& name) {
    // Posting leaves the row pending with the status kInserted. Tests that need it to count as
    // unmodified call CommitUpdates afterwards.
    master_.Append();
    master_.FieldByName("NAME").SetValue(Value::String(name));
    master_.Post();
  }

  void Link() { detail_.SetMaster(&master_, {"ID"}, {"MASTER_ID"}); }

  // Walks through the rows that the current filter shows, so it moves the cursor and leaves it at
  // the end.
  std::vector<std::string> Names(DataSet& data_set) {
    std::vector<std::string> names;
    for (data_set.First(); !data_set.Eof(); data_set.Next())
      names.push_back(data_set.FieldByName("NAME").AsString());
    return names;
  }

  // Declared before the detail, which is therefore destroyed first; a linked detail holds a
  // pointer to this table.
  MemTable master_;
  MemTable detail_;
};

TEST_F(MemTableTest, RowStatesAndOldValuesFollowTheEdits) {
  AddMaster("a");
  AddMaster("b");
  EXPECT_EQ(master_.GetUpdateStatus(), UpdateStatus::kInserted);
  // An inserted row was never read from anywhere, so its old values are null.
  EXPECT_TRUE(master_.FieldByName("NAME").OldValue().IsNull());
  master_.CommitUpdates();
  EXPECT_FALSE(master_.UpdatesPending());

  master_.First();
  EXPECT_EQ(master_.GetUpdateStatus(), UpdateStatus::kUnmodified);
  master_.Edit();
  EXPECT_EQ(master_.State(), DataSetState::kEdit);
  master_.FieldByName("NAME").SetValue(Value::String("a2"));
  EXPECT_EQ(master_.FieldByName("NAME").AsString(), "a2");
  // While the edit is open the field already gives the new value, and the old one stays available
  // beside it.
  EXPECT_EQ(master_.FieldByName("NAME").OldValue(), Value::String("a"));
  master_.Post();
  EXPECT_EQ(master_.State(), DataSetState::kBrowse);
  EXPECT_EQ(master_.GetUpdateStatus(), UpdateStatus::kModified);
  EXPECT_EQ(master_.FieldByName("NAME").OldValue(), Value::String("a"));

  // A second edit keeps the values the row was read with as its old ones.
  master_.Edit();
  master_.FieldByName("NAME").SetValue(Value::String("a3"));
  master_.Post();
  EXPECT_EQ(master_.FieldByName("NAME").OldValue(), Value::String("a"));

  master_.Next();
  master_.Edit();
  master_.FieldByName("NAME").SetValue(Value::String("never"));
  // Drops the open edit: the value goes back to "b" and the row does not become modified.
  master_.Cancel();
  EXPECT_EQ(master_.FieldByName("NAME").AsString(), "b");
  EXPECT_EQ(master_.GetUpdateStatus(), UpdateStatus::kUnmodified);

  master_.CommitUpdates();
  master_.First();
  EXPECT_EQ(master_.GetUpdateStatus(), UpdateStatus::kUnmodified);
  // Committing makes the current values the new starting point, so "a3" is now the old value.
  EXPECT_EQ(master_.FieldByName("NAME").OldValue(), Value::String("a3"));
}

TEST_F(MemTableTest, EditThatChangesNothingLeavesTheRowUnmodified) {
  AddMaster("a");
  master_.CommitUpdates();
  master_.Edit();
  master_.FieldByName("NAME").SetValue(Value::String("a"));
  // The status follows from comparing values, not from the call to Edit, so such a row does not
  // become pending.
  master_.Post();
  EXPECT_EQ(master_.GetUpdateStatus(), UpdateStatus::kUnmodified);
  EXPECT_FALSE(master_.UpdatesPending());
}

TEST_F(MemTableTest, DeletedRowsHideUntilTheFilterShowsThem) {
  AddMaster("a");
  AddMaster("b");
  AddMaster("c");
  master_.CommitUpdates();
  master_.First();
  master_.Delete();
  EXPECT_EQ(master_.FieldByName("NAME").AsString(), "b");  // the cursor moves to the next row
  EXPECT_EQ(Names(master_), (std::vector<std::string>{"b", "c"}));

  master_.Append();
  master_.FieldByName("NAME").SetValue(Value::String("new"));
  master_.Post();
  // The cursor is still on the appended row, so this removes it altogether; "new" appears in none
  // of the lists below, not even among the deleted rows.
  master_.Delete();  // an inserted row goes at once: nothing to write
  // Makes "c" the modified row. From here on "a" is deleted, "b" is unmodified and "c" is
  // modified.
  master_.Last();
  master_.Edit();
  master_.FieldByName("STATUS").SetValue(Value::SmallInt(1));
  master_.Post();

  struct Case {
    ChangeFilter filter;
    std::vector<std::string> names;
  };
  // Members left out keep their defaults. The empty filter shows "b" and "c", so by default
  // unmodified and modified rows are visible and deleted ones are not.
  const std::vector<Case> cases = {
      {{}, {"b", "c"}},
      {{.unmodified = false, .modified = false, .inserted = false, .deleted = true}, {"a"}},
      {{.unmodified = false, .modified = true, .inserted = true, .deleted = true}, {"a", "c"}},
      {{.unmodified = true, .modified = false, .inserted = false}, {"b"}},
  };
  for (const Case& c : cases) {
    master_.SetFilterChanges(c.filter);
    EXPECT_EQ(Names(master_), c.names);
  }
  master_.SetFilterChanges({.unmodified = false, .modified = false, .inserted = false, .deleted = true});
  // With only deleted rows shown the cursor stands on "a", which can be read but not edited.
  EXPECT_EQ(master_.GetUpdateStatus(), UpdateStatus::kDeleted);
  EXPECT_THROW(master_.Edit(), DatabaseError);

  master_.SetFilterChanges({});
  master_.CommitUpdates();
  master_.SetFilterChanges({.deleted = true});
  // The filter asks for deleted rows too, yet "a" is gone: committing removed it from the table
  // for good.
  EXPECT_EQ(Names(master_), (std::vector<std::string>{"b", "c"}));
}

TEST_F(MemTableTest, FieldsRefuseWhatTheyCannotHold) {
  master_.Append();
  EXPECT_THROW(master_.FieldByName("ID").SetValue(Value::LargeInt(5)), DatabaseError);  // read-only
  try {
    master_.FieldByName("STATUS").SetValue(Value::String("abc"));
    FAIL() << "a text that is no number was taken";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kConversion);
    // The message has to name the field, so that the user can tell which value was refused.
    EXPECT_NE(std::string(error.what()).find("STATUS"), std::string::npos);
  }
  master_.FieldByName("STATUS").SetValue(Value::String("7"));
  EXPECT_EQ(master_.FieldByName("STATUS").GetValue(), Value::SmallInt(7));  // kept as the field's kind
  // Ends the insert, so the assignment below fails because of the table's state and not because of
  // the value.
  master_.Cancel();
  EXPECT_THROW(master_.FieldByName("NAME").SetValue(Value::String("x")), DatabaseError);  // not editing

  for (bool as_null : {false, true}) {
    // The setting decides what an assigned empty text becomes: null when it is on, an empty string
    // when it is off.
    master_.SetEmptyStringsAsNull(as_null);
    master_.Append();
    master_.FieldByName("NAME").SetValue(Value::String(""));
    EXPECT_EQ(master_.FieldByName("NAME").IsNull(), as_null);
    master_.Cancel();
  }
}

TEST_F(MemTableTest, BeforePostHookFillsFieldsAndCanRefuseThePost) {
  // The hook runs inside Post while the row can still be changed, and it sees whether the row is
  // being inserted or edited. Throwing from it refuses the post.
  master_.SetBeforePost([](DataSet& data_set) {
    if (data_set.FieldByName("NAME").IsNull()) throw DatabaseError(ErrorKind::kOther, "no name");
    data_set.FieldByName("STATUS").SetValue(Value::SmallInt(data_set.State() == DataSetState::kInsert ? 1 : 2));
  });
  master_.Append();
  EXPECT_THROW(master_.Post(), DatabaseError);
  // The refused row stays open for editing, so the missing name can be filled in and Post called
  // again.
  EXPECT_EQ(master_.State(), DataSetState::kInsert);
  master_.FieldByName("NAME").SetValue(Value::String("a"));
  master_.Post();
  EXPECT_EQ(master_.FieldByName("STATUS").AsInteger(), 1);
  master_.Edit();
  // The hook runs although no field was changed, and it is what turns the status from 1 into 2.
  master_.Post();
  EXPECT_EQ(master_.FieldByName("STATUS").AsInteger(), 2);
}

TEST_F(MemTableTest, NewRowsGetDistinctProvisionalKeys) {
  AddMaster("a");
  const Value first = master_.FieldByName("ID").GetValue();
  AddMaster("b");
  const Value second = master_.FieldByName("ID").GetValue();
  // Provisional keys are negative, which sets them apart from positive keys given out by a
  // database.
  EXPECT_LT(first.AsLargeInt(), 0);
  EXPECT_LT(second.AsLargeInt(), 0);
  EXPECT_NE(first, second);
  // The search value is a 32-bit integer and the field a 64-bit one, so Locate has to compare the
  // numbers and not their kinds.
  EXPECT_TRUE(master_.Locate({"ID"}, {Value::Integer(static_cast<std::int32_t>(first.AsLargeInt()))}));
  EXPECT_EQ(master_.FieldByName("NAME").AsString(), "a");
  EXPECT_FALSE(master_.Locate({"NAME"}, {Value::String("zzz")}));
  // A search that finds nothing leaves the cursor on the row where it stood.
  EXPECT_EQ(master_.FieldByName("NAME").AsString(), "a");
}

TEST_F(MemTableTest, DetailFollowsItsMaster) {
  Link();
  AddMaster("a");
  const Value a = master_.FieldByName("ID").GetValue();
  for (const char* at : {"10:00", "11:00"}) {
    detail_.Append();
    EXPECT_EQ(detail_.FieldByName("MASTER_ID").GetValue(), a);  // the new row takes its master's key
    // The text is turned into a time by the field, which is why the hour can be read back further
    // down.
    detail_.FieldByName("AT").SetValue(Value::String(at));
    detail_.Post();
  }
  AddMaster("b");
  // Appending "b" moves the master, and the detail then shows only rows with the key of "b", of
  // which there are none yet.
  EXPECT_TRUE(detail_.IsEmpty());
  detail_.Append();
  detail_.FieldByName("AT").SetValue(Value::String("12:00"));
  detail_.Post();

  master_.First();
  EXPECT_EQ(detail_.RecordCount(), 2u);
  master_.Next();
  EXPECT_EQ(detail_.RecordCount(), 1u);
  EXPECT_EQ(detail_.FieldByName("AT").AsTime().hour, 12u);

  // Deleting a master drops its detail rows from the cache.
  master_.First();
  master_.Delete();
  // Without the link the detail shows its rows for any master. Only the 12:00 row of "b" is left;
  // the two of "a" went with their master.
  detail_.SetMaster(nullptr, {}, {});
  EXPECT_EQ(detail_.RecordCount(), 1u);
  EXPECT_EQ(detail_.FieldByName("AT").AsTime().hour, 12u);
}

TEST_F(MemTableTest, DetailOfAMasterWithoutRowsCannotAppend) {
  Link();
  EXPECT_TRUE(detail_.IsEmpty());
  // There is no master row whose key the new detail row could take, so the append is refused.
  EXPECT_THROW(detail_.Append(), DatabaseError);
}

TEST_F(MemTableTest, ApplyCallsTheUpdateRecordHookForEveryPendingRow) {
  AddMaster("keep");
  AddMaster("change");
  AddMaster("drop");
  master_.CommitUpdates();
  master_.Locate({"NAME"}, {Value::String("change")});
  master_.Edit();
  master_.FieldByName("NAME").SetValue(Value::String("changed"));
  master_.Post();
  master_.Locate({"NAME"}, {Value::String("drop")});
  master_.Delete();
  AddMaster("new");

  std::vector<std::pair<UpdateRequest, std::string>> seen;
  // The hook stands in for writing to a database. It can read the fields of a deleted row as well.
  master_.SetUpdateRecord([&](DataSet& data_set, UpdateRequest request) {
    seen.emplace_back(request, data_set.FieldByName("NAME").AsString());
  });
  // Starts at -1 so that the 0 expected later can only come from the hook having been called.
  int after_errors = -1;
  master_.SetAfterApplyUpdates([&](DataSet&, int errors) { after_errors = errors; });
  EXPECT_EQ(master_.ApplyUpdates(0), 0);
  EXPECT_EQ(after_errors, 0);
  // The order is by kind of change, deletes first, then inserts, then updates, although the test
  // made the change before the delete. The unmodified "keep" is not offered.
  const std::vector<std::pair<UpdateRequest, std::string>> expected = {
      {UpdateRequest::kDelete, "drop"}, {UpdateRequest::kInsert, "new"}, {UpdateRequest::kUpdate, "changed"}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(master_.UpdatesPending());  // marks stay until the owner commits them
}

TEST_F(MemTableTest, FailingRowsKeepTheirErrorsAndTheLimitStopsTheApply) {
  for (const char* name : {"a", "bad1", "b", "bad2", "c"})
    AddMaster(name);
  std::vector<std::string> seen;
  master_.SetUpdateRecord([&](DataSet& data_set, UpdateRequest) {
    const std::string name = data_set.FieldByName("NAME").AsString();
    seen.push_back(name);
    if (name.starts_with("bad")) throw std::runtime_error("refused " + name);
  });
  struct Case {
    int max_errors;
    int errors;
    size_t rows_seen;
  };
  // The apply stops once the errors exceed the limit. With 0 it ends at "bad1" after 2 rows; with
  // 1 it ends at "bad2" after 4 rows; with -1 there is no limit, so all 5 rows are tried. Nothing
  // is committed between cases, so the same five inserts are pending each time.
  for (const Case& c : {Case{0, 1, 2}, Case{1, 2, 4}, Case{-1, 2, 5}}) {
    seen.clear();
    EXPECT_EQ(master_.ApplyUpdates(c.max_errors), c.errors) << c.max_errors;
    EXPECT_EQ(seen.size(), c.rows_seen) << c.max_errors;
    // Shows only the rows whose apply failed, so the first one is "bad1" in all three cases.
    master_.SetFilterChanges({.unmodified = false, .modified = false, .inserted = false, .has_errors = true});
    EXPECT_EQ(master_.RecordCount(), static_cast<size_t>(c.errors));
    ASSERT_NE(master_.RowError(), nullptr);
    EXPECT_EQ(std::string(master_.RowError()->what()), "refused bad1");
    master_.SetFilterChanges({});
  }
}

TEST_F(MemTableTest, SchemaAdapterAppliesMastersBeforeDetailsAndDeletesFromTheBottom) {
  Link();
  SchemaAdapter adapter;
  adapter.Add(detail_);  // attached in the "wrong" order on purpose
  adapter.Add(master_);
  AddMaster("a");
  detail_.Append();
  detail_.FieldByName("AT").SetValue(Value::String("10:00"));
  detail_.Post();
  EXPECT_TRUE(adapter.UpdatesPending());

  std::vector<std::string> order;
  // Both hooks append to one list, which records the order across the two tables.
  master_.SetUpdateRecord([&](DataSet&, UpdateRequest) { order.push_back("master"); });
  detail_.SetUpdateRecord([&](DataSet&, UpdateRequest) { order.push_back("detail"); });
  int after = -1;
  adapter.SetAfterApplyUpdates([&](SchemaAdapter&, int errors) { after = errors; });
  EXPECT_EQ(adapter.ApplyUpdates(0), 0);
  EXPECT_EQ(after, 0);
  // The master's insert comes first, so its row exists before a detail refers to its key, although
  // the detail was added to the adapter first.
  EXPECT_EQ(order, (std::vector<std::string>{"master", "detail"}));
  adapter.CommitUpdates();
  EXPECT_FALSE(adapter.UpdatesPending());

  order.clear();
  detail_.Delete();
  master_.Edit();
  master_.FieldByName("NAME").SetValue(Value::String("b"));
  master_.Post();
  adapter.ApplyUpdates();
  // The detail's delete now goes before the master's update, so the order depends on the kind of
  // change as well as on the link.
  EXPECT_EQ(order, (std::vector<std::string>{"detail", "master"}));
}

}  // namespace
}  // namespace db
