// The JSON forms of a schedule on the real schema: the record with its times, the list, and bodies loaded into
// and merged with the datasets before they are applied.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/data_set_json.h"
#include "platform/json/name_case.h"
#include "support/schedule_data_sets.h"

namespace json {
namespace {

using Json = nlohmann::ordered_json;
using support::ScheduleDataSets;

class ScheduleJsonTest : public support::ScheduleDbTest {
 protected:
  void SetUp() override { SetNameCase(NameCase::kLower); }
  void TearDown() override { SetNameCase(NameCase::kAsIs); }

  // Creates a schedule from a body as the create route does; answers its id.
  std::int64_t Create(const Json& body) {
    ScheduleDataSets data_sets(connection_);
    data_sets.OpenEmpty();
    LoadFromJsonObject(data_sets.cadastro, body);
    EXPECT_EQ(data_sets.adapter.ApplyUpdates(0), 0);
    return data_sets.cadastro.FieldByName("ID_AGE").AsLargeInt();
  }
};

TEST_F(ScheduleJsonTest, RecordFormWithTimesAndWithout) {
  const std::int64_t id = Create(Json::parse(R"({"descricao_age": "Relatório diário", "status_age": 1,
      "callback_age": "http://x/cb", "verbo_http_age": 1, "segunda_age": true, "terca_age": false,
      "id_age": 999, "url_valida_age": true,
      "horarios": [{"hora_ora": "10:00:00.000"}, {"hora_ora": "23:59:00.000", "id_age_ora": 999}]})"));
  Exec("update agendamento set dta_inc_age = '2024-03-01 08:09:10.1234', login_inc_age = 'ana' where id_age = " +
       std::to_string(id));
  const std::int64_t bare = Create(Json::parse(R"({"descricao_age": "sem horários", "callback_age": "http://x"})"));
  ASSERT_NE(id, 999);

  ScheduleDataSets data_sets(connection_);
  data_sets.OpenById(id);
  const Json record = ToJsonObject(data_sets.cadastro);
  data_sets.horarios.First();
  const std::int64_t first_time = data_sets.horarios.FieldByName("ID_ORA").AsLargeInt();
  data_sets.horarios.Next();
  const std::int64_t second_time = data_sets.horarios.FieldByName("ID_ORA").AsLargeInt();
  const Json expected = {
      {"id_age", id},
      {"descricao_age", "Relatório diário"},
      {"status_age", 1},
      {"callback_age", "http://x/cb"},
      {"url_valida_age", false},  // read-only: the body's true was not loaded
      {"verbo_http_age", 1},
      {"segunda_age", true},
      {"terca_age", false},
      {"quarta_age", nullptr},
      {"quinta_age", nullptr},
      {"sexta_age", nullptr},
      {"sabado_age", nullptr},
      {"domingo_age", nullptr},
      {"login_inc_age", "ana"},
      {"dta_inc_age", "2024-03-01T08:09:10.123Z"},
      {"login_alt_age", nullptr},
      {"dta_alt_age", nullptr},
      {"horarios",
       {{{"id_ora", first_time}, {"hora_ora", "10:00:00.000"}},
        {{"id_ora", second_time}, {"hora_ora", "23:59:00.000"}}}},
  };
  EXPECT_EQ(record, expected);

  data_sets.OpenById(bare);
  EXPECT_FALSE(ToJsonObject(data_sets.cadastro).contains("horarios"));
  data_sets.OpenById(-1);
  EXPECT_EQ(ToJsonObject(data_sets.cadastro), Json::object());
}

TEST_F(ScheduleJsonTest, ListFormHasNoAuditColumnsAndNoTimes) {
  const std::int64_t a = Create(Json::parse(R"({"descricao_age": "a", "callback_age": "http://a",
      "horarios": [{"hora_ora": "10:00:00.000"}]})"));
  const std::int64_t b = Create(Json::parse(R"({"descricao_age": "b", "callback_age": "http://b"})"));
  ScheduleDataSets data_sets(connection_);
  data_sets.pesquisa.Open();
  const Json list = ToJsonArray(data_sets.pesquisa);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id_age"], a);
  EXPECT_EQ(list[1]["id_age"], b);
  for (const Json& entry : list) {
    EXPECT_EQ(entry.size(), 13u) << entry.dump();
    EXPECT_FALSE(entry.contains("horarios"));
    EXPECT_FALSE(entry.contains("dta_inc_age"));
  }
}

TEST_F(ScheduleJsonTest, MergeOfAPartialBodyKeepsTheOtherColumns) {
  const std::int64_t id = Create(Json::parse(R"({"descricao_age": "a", "callback_age": "http://a", "status_age": 1,
      "dta_inc_age": "2024-03-01T08:09:10.123Z", "horarios": [{"hora_ora": "10:00:00.000"}, {"hora_ora": "11:00:00.000"}]})"));
  const std::string where = " where id_age = " + std::to_string(id);
  EXPECT_EQ(Scalar("select dta_inc_age from agendamento" + where), "2024-03-01 08:09:10.1230");

  ScheduleDataSets data_sets(connection_);
  data_sets.OpenById(id);
  data_sets.horarios.First();
  const std::int64_t ten = data_sets.horarios.FieldByName("ID_ORA").AsLargeInt();
  MergeFromJsonObject(data_sets.cadastro, Json::parse(R"({"status_age": 0, "url_valida_age": true, "horarios": [
      {"id_ora": )" + std::to_string(ten) + R"(, "hora_ora": "10:45:00.000"}, {"hora_ora": "12:00:00.000"}]})"));
  ASSERT_EQ(data_sets.adapter.ApplyUpdates(0), 0);

  EXPECT_EQ(Scalar("select status_age from agendamento" + where), "0");
  EXPECT_EQ(Scalar("select descricao_age || ' ' || callback_age from agendamento" + where), "a http://a");
  EXPECT_EQ(Scalar("select url_valida_age from agendamento" + where), "false");
  EXPECT_EQ(
      Column("select hora_ora from agendamento_hora where id_age_ora = " + std::to_string(id) + " order by hora_ora",
             " "),
      "10:45:00 11:00:00 12:00:00");
}

}  // namespace
}  // namespace json
