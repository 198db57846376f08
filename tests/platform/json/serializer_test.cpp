// The serializer's JSON forms and its load and merge rules, on memory tables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/mem_table.h"
#include "platform/json/data_set_json.h"
#include "platform/json/field_json.h"
#include "platform/json/name_case.h"

namespace json {
namespace {

using Json = nlohmann::ordered_json;

db::FieldDef Def(std::string name, db::FieldType type, int scale = 0) {
  db::FieldDef def;
  def.name = std::move(name);
  def.type = type;
  def.scale = scale;
  return def;
}

struct FormCase {
  std::string name;
  db::FieldDef def;
  db::Value value;
  std::string json;  // the dumped JSON form; empty: the field has no JSON form
};

class FieldFormTest : public ::testing::TestWithParam<FormCase> {};

// Every form is written as stated and read back to the same value.
TEST_P(FieldFormTest, WritesTheFormAndReadsItBack) {
  const FormCase& c = GetParam();
  db::MemTable table;
  table.SetFieldDefs({c.def});
  table.Open();
  table.Append();
  table.Fields(0).SetValue(c.value);
  table.Post();
  const auto written = FieldToJson(table.Fields(0));
  if (c.json.empty()) {
    EXPECT_FALSE(written.has_value());
    return;
  }
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->dump(), c.json);
  table.Edit();
  table.Fields(0).SetValue(JsonToValue(table.Fields(0), Json::parse(c.json)));
  EXPECT_EQ(table.Fields(0).GetValue(), c.value);
  table.Cancel();
}

const db::Timestamp kMoment{{2024, 2, 29}, {23, 5, 9, 1230}};

INSTANTIATE_TEST_SUITE_P(
    Types, FieldFormTest,
    ::testing::Values(
        FormCase{"Null", Def("n", db::FieldType::kLargeint), db::Value::Null(), "null"},
        FormCase{"LargeIntExact", Def("n", db::FieldType::kLargeint), db::Value::LargeInt(9007199254740993),
                 "9007199254740993"},
        FormCase{"LargeIntMinimum", Def("n", db::FieldType::kLargeint), db::Value::LargeInt(INT64_MIN),
                 "-9223372036854775808"},
        FormCase{"SmallInt", Def("n", db::FieldType::kSmallint), db::Value::SmallInt(-3), "-3"},
        FormCase{"BooleanTrue", Def("b", db::FieldType::kBoolean), db::Value::Boolean(true), "true"},
        FormCase{"BooleanFalse", Def("b", db::FieldType::kBoolean), db::Value::Boolean(false), "false"},
        FormCase{"Text", Def("s", db::FieldType::kString), db::Value::String("ação \"x\""), "\"ação \\\"x\\\"\""},
        FormCase{"Memo", Def("m", db::FieldType::kMemo), db::Value::Memo("linha 1\nlinha 2"), "\"linha 1\\nlinha 2\""},
        FormCase{"Double", Def("f", db::FieldType::kFloat), db::Value::Float(0.1), "0.1"},
        FormCase{"Numeric", Def("d", db::FieldType::kBCD, 2), db::Value::Numeric({123450, 2}), "1234.5"},
        FormCase{"Date", Def("d", db::FieldType::kDate), db::Value::FromDate({2024, 2, 29}), "\"2024-02-29\""},
        FormCase{"Time", Def("t", db::FieldType::kTime), db::Value::FromTime({10, 5, 0, 0}), "\"10:05:00.000\""},
        FormCase{"TimeWithMilliseconds", Def("t", db::FieldType::kTime), db::Value::FromTime({7, 0, 1, 4560}),
                 "\"07:00:01.456\""},
        FormCase{"Timestamp", Def("ts", db::FieldType::kDateTime), db::Value::FromTimestamp(kMoment),
                 "\"2024-02-29T23:05:09.123Z\""},
        FormCase{"Binary", Def("bin", db::FieldType::kBlob), db::Value::Blob(std::string("\x00\x01", 2)), ""}),
    [](const auto& info) { return info.param.name; });

TEST(FieldFormReadTest, TimestampsReadWithoutConversion) {
  db::MemTable table;
  table.SetFieldDefs({Def("ts", db::FieldType::kDateTime)});
  table.Open();
  table.Append();
  db::Field& field = table.Fields(0);
  struct Case {
    const char* text;
    db::Timestamp expected;
  };
  for (const Case& c :
       {Case{"2024-02-29T23:05:09.123Z", kMoment}, Case{"2024-02-29T23:05:09.123", kMoment},
        Case{"2024-02-29 23:05:09.123", kMoment}, Case{"2024-02-29T23:05:09Z", {{2024, 2, 29}, {23, 5, 9, 0}}},
        Case{"2024-02-29", {{2024, 2, 29}, {}}}}) {
    field.SetValue(JsonToValue(field, Json(c.text)));
    EXPECT_EQ(field.AsDateTime(), c.expected) << c.text;
  }
  for (const char* bad : {"2024-02-29T23:05:09+03:00", "29/02/2024", "2024-02-30T00:00:00Z"}) {
    EXPECT_THROW(field.SetValue(JsonToValue(field, Json(bad))), db::DatabaseError) << bad;
  }
  EXPECT_THROW(JsonToValue(field, Json::object()), db::DatabaseError);
  EXPECT_THROW(JsonToValue(field, Json::array()), db::DatabaseError);
}

// A schedule-like master with its times as a detail.
class SerializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNameCase(NameCase::kLower);
    master_.SetName("qryCadastro");
    db::FieldDef id = Def("ID_AGE", db::FieldType::kLargeint);
    id.auto_generated = true;
    id.read_only = true;
    db::FieldDef valid = Def("URL_VALIDA_AGE", db::FieldType::kBoolean);
    valid.read_only = true;
    master_.SetFieldDefs({id, Def("DESCRICAO_AGE", db::FieldType::kString), Def("STATUS_AGE", db::FieldType::kSmallint),
                          valid, Def("DTA_INC_AGE", db::FieldType::kDateTime)});
    master_.FieldByName("ID_AGE").SetFlag(db::ProviderFlag::kInKey, true);
    master_.Open();

    detail_.SetName("qryHorarios");
    db::FieldDef id_ora = Def("ID_ORA", db::FieldType::kLargeint);
    id_ora.auto_generated = true;
    id_ora.read_only = true;
    db::FieldDef link = Def("ID_AGE_ORA", db::FieldType::kLargeint);
    link.visible = false;
    detail_.SetFieldDefs({id_ora, link, Def("HORA_ORA", db::FieldType::kTime)});
    detail_.FieldByName("ID_ORA").SetFlag(db::ProviderFlag::kInKey, true);
    detail_.Open();
    detail_.SetMaster(&master_, {"ID_AGE"}, {"ID_AGE_ORA"});
  }

  void TearDown() override { SetNameCase(NameCase::kAsIs); }

  db::MemTable master_;
  db::MemTable detail_;
};

TEST_F(SerializerTest, RecordWithTimesAndWithout) {
  LoadFromJsonObject(master_, Json::parse(R"({"descricao_age": "a", "status_age": 1,
      "horarios": [{"hora_ora": "10:00:00.000"}, {"hora_ora": "11:30:00.000"}]})"));
  LoadFromJsonObject(master_, Json::parse(R"({"DESCRICAO_AGE": "b", "horarios": []})"));

  master_.First();
  const Json a = ToJsonObject(master_);
  const std::int64_t id = master_.FieldByName("ID_AGE").AsLargeInt();
  const std::int64_t first_time = detail_.FieldByName("ID_ORA").AsLargeInt();
  EXPECT_EQ(a, Json::parse(R"({"id_age": )" + std::to_string(id) +
                           R"(, "descricao_age": "a", "status_age": 1, "url_valida_age": null,
      "dta_inc_age": null, "horarios": [{"id_ora": )" +
                           std::to_string(first_time) + R"(, "hora_ora": "10:00:00.000"},
      {"id_ora": )" + std::to_string(first_time - 1) +
                           R"(, "hora_ora": "11:30:00.000"}]})"));
  // Member order follows the fields, then the details.
  std::vector<std::string> keys;
  for (const auto& [key, value] : a.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id_age", "descricao_age", "status_age", "url_valida_age", "dta_inc_age",
                                            "horarios"}));

  master_.Next();
  const Json b = ToJsonObject(master_);
  EXPECT_EQ(b["descricao_age"], "b");
  EXPECT_FALSE(b.contains("horarios"));  // no times: no member

  // The list form walks every row and leaves the cursor where it was.
  const Json list = ToJsonArray(master_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  EXPECT_EQ(master_.RecNo(), 2u);
}

TEST_F(SerializerTest, RowsOneAtATimeAreTheListFormAndStopWhenTold) {
  for (const char* descricao : {"a", "b", "c"})
    LoadFromJsonObject(master_,
                       Json{{"descricao_age", descricao}, {"horarios", Json::array({{{"hora_ora", "10:00"}}})}});
  const Json list = ToJsonArray(master_);
  for (size_t wanted = 0; wanted <= list.size(); ++wanted) {
    Json handed = Json::array();
    const bool whole = ForEachJsonObject(master_, [&](Json object) {
      if (handed.size() == wanted) return false;
      handed.push_back(std::move(object));
      return true;
    });
    EXPECT_EQ(whole, wanted == list.size()) << wanted;
    EXPECT_EQ(handed, Json(Json::array_t(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(wanted)))) << wanted;
  }
  master_.Close();
  EXPECT_TRUE(ForEachJsonObject(master_, [](Json) { return false; }));
}

TEST_F(SerializerTest, NamesFollowTheSetting) {
  LoadFromJsonObject(master_, Json::parse(R"({"descricao_age": "a", "horarios": [{"hora_ora": "10:00"}]})"));
  struct Case {
    NameCase name_case;
    const char* field;
    const char* detail;
  };
  for (const Case& c :
       {Case{NameCase::kLower, "descricao_age", "horarios"}, Case{NameCase::kUpper, "DESCRICAO_AGE", "HORARIOS"},
        Case{NameCase::kAsIs, "DESCRICAO_AGE", "Horarios"}}) {
    SetNameCase(c.name_case);
    const Json record = ToJsonObject(master_);
    EXPECT_TRUE(record.contains(c.field)) << record.dump();
    EXPECT_TRUE(record.contains(c.detail)) << record.dump();
  }
}

TEST_F(SerializerTest, NothingToWriteGivesEmptyForms) {
  EXPECT_EQ(ToJsonObject(master_), Json::object());
  EXPECT_EQ(ToJsonArray(master_), Json::array());
  master_.Close();
  EXPECT_EQ(ToJsonObject(master_), Json::object());
  EXPECT_EQ(ToJsonArray(master_), Json::array());
}

TEST_F(SerializerTest, LoadIgnoresReadOnlyHiddenAndUnknownMembers) {
  LoadFromJsonObject(master_, Json::parse(R"({"id_age": 999, "url_valida_age": true, "descricao_age": "a",
      "unknown": [1, 2], "horarios": [{"id_ora": 5, "id_age_ora": 777, "hora_ora": "10:00:00.000"}]})"));
  EXPECT_EQ(master_.State(), db::DataSetState::kBrowse);
  EXPECT_LT(master_.FieldByName("ID_AGE").AsLargeInt(), 0);  // the database's to give
  EXPECT_TRUE(master_.FieldByName("URL_VALIDA_AGE").IsNull());
  EXPECT_EQ(master_.FieldByName("DESCRICAO_AGE").AsString(), "a");
  ASSERT_EQ(detail_.RecordCount(), 1u);
  EXPECT_LT(detail_.FieldByName("ID_ORA").AsLargeInt(), 0);
  EXPECT_EQ(detail_.FieldByName("ID_AGE_ORA").GetValue(), master_.FieldByName("ID_AGE").GetValue());
}

TEST_F(SerializerTest, MergeChangesOnlyWhatTheObjectNames) {
  LoadFromJsonObject(master_, Json::parse(R"({"descricao_age": "a", "status_age": 1,
      "dta_inc_age": "2024-02-29T23:05:09.123Z",
      "horarios": [{"hora_ora": "10:00:00.000"}, {"hora_ora": "11:00:00.000"}]})"));
  master_.CommitUpdates();
  detail_.CommitUpdates();
  detail_.First();
  const std::int64_t ten = detail_.FieldByName("ID_ORA").AsLargeInt();

  MergeFromJsonObject(master_, Json::parse(R"({"status_age": 0, "horarios": [
      {"id_ora": )" + std::to_string(ten) + R"(, "hora_ora": "10:30:00.000"},
      {"id_ora": 123456, "hora_ora": "12:00:00.000"},
      {"hora_ora": "13:00:00.000"}]})"));
  EXPECT_EQ(master_.GetUpdateStatus(), db::UpdateStatus::kModified);
  EXPECT_EQ(master_.FieldByName("DESCRICAO_AGE").AsString(), "a");
  EXPECT_EQ(master_.FieldByName("STATUS_AGE").AsInteger(), 0);
  EXPECT_EQ(master_.FieldByName("DTA_INC_AGE").AsDateTime(), kMoment);

  std::vector<std::pair<std::string, db::UpdateStatus>> times;
  for (detail_.First(); !detail_.Eof(); detail_.Next())
    times.emplace_back(db::FormatTime(detail_.FieldByName("HORA_ORA").AsTime()), detail_.GetUpdateStatus());
  const std::vector<std::pair<std::string, db::UpdateStatus>> expected = {
      {"10:30:00", db::UpdateStatus::kModified},
      {"11:00:00", db::UpdateStatus::kUnmodified},
      {"12:00:00", db::UpdateStatus::kInserted},  // a key that names no time of this record adds one
      {"13:00:00", db::UpdateStatus::kInserted},
  };
  EXPECT_EQ(times, expected);
}

TEST_F(SerializerTest, ABadMemberCancelsTheRecord) {
  struct Case {
    const char* body;
    const char* message_part;
  };
  for (const Case& c :
       {Case{R"({"status_age": "abc"})", "status_age"}, Case{R"({"descricao_age": {"x": 1}})", "descricao_age"},
        Case{R"({"descricao_age": "a", "horarios": {"hora_ora": "10:00"}})", "horarios"},
        Case{R"({"descricao_age": "a", "horarios": [1]})", "horarios[0]"},
        Case{R"({"descricao_age": "a", "horarios": [{"hora_ora": "24:00"}]})", "horarios[0].hora_ora"}}) {
    try {
      LoadFromJsonObject(master_, Json::parse(c.body));
      ADD_FAILURE() << c.body << " was loaded";
    } catch (const MemberError& error) {
      EXPECT_EQ(error.Kind(), db::ErrorKind::kConversion) << c.body;
      EXPECT_EQ(error.Member(), c.message_part) << c.body;
      EXPECT_NE(std::string(error.what()).find("O campo " + std::string(c.message_part) + " deve ser"),
                std::string::npos)
          << error.what();
    }
    EXPECT_EQ(master_.State(), db::DataSetState::kBrowse);
  }
  // A field error leaves no record; a detail error comes after the master record was posted.
  EXPECT_EQ(master_.RecordCount(), 3u);
  EXPECT_THROW(LoadFromJsonObject(master_, Json::array()), db::DatabaseError);
  EXPECT_THROW(MergeFromJsonObject(detail_, Json::object()), db::DatabaseError);  // no current record
}

}  // namespace
}  // namespace json
