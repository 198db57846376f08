// The list route of the schedule resource in process, on a real database: its body is produced while the rows are
// read, byte for byte the JSON the list has always been built as, and the service with its pooled connection lives
// exactly as long as the answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/agendamentos/agendamento_controller.h"
#include "api/agendamentos/service_agendamento.h"
#include "api/answers.h"
#include "framework/service_base.h"
#include "platform/json/data_set_json.h"
#include "platform/web/app.h"
#include "support/db_test.h"
#include "support/deployment_credentials.h"

namespace api {
namespace {

using Json = nlohmann::ordered_json;

// Gathers a produced body; after `accepted` pieces it answers as a client that went away.
class Collected : public web::BodyWriter {
 public:
  explicit Collected(size_t accepted = SIZE_MAX) : accepted_(accepted) {}
  bool Text(std::string_view text) override {
    if (pieces_ == accepted_) return false;
    ++pieces_;
    body_.append(text);
    return true;
  }
  const std::string& Body() const { return body_; }

 private:
  size_t accepted_;
  size_t pieces_ = 0;
  std::string body_;
};

class AgendamentoListTest : public support::DbConnectionsTest {
 protected:
  static constexpr int kRows = 240;  // several batches of the list query

  AgendamentoListTest() : factory_([this] { return setup_file_; }, manager_, support::DeploymentCredentials()) {
    AgendamentoController::Registry(app_, factory_);
    app_.Listen();
    // Every kind of column with nulls among the values, and texts with what JSON escapes.
    Exec(
        "insert into agendamento (descricao_age, status_age, callback_age, url_valida_age, verbo_http_age, "
        "segunda_age, terca_age, domingo_age, login_inc_age, dta_inc_age) "
        "with recursive n (i) as (select 0 from " +
        support::OneRowTable() + " union all select i + 1 from n where i < " + std::to_string(kRows - 1) +
        ") select 'Relatório \"' || i || '\" de ação\n\\fim', "
        "case when mod(i, 3) = 0 then null else mod(i, 5) end, 'http://127.0.0.1:9/cb/' || i, mod(i, 2) = 0, "
        "mod(i, 4), true, case when mod(i, 7) = 0 then null else false end, mod(i, 2) = 1, 'maria', "
        "timestamp '2024-02-29 23:05:09.123' from n");
  }

  web::Request& MakeRequest(const std::string& target) {
    return *requests_.emplace_back(
        std::make_unique<web::Request>(web::Request::Fields{"GET", target, "HTTP/1.1", {}, "", "::1"}));
  }

  // The answer as the list was built before it was streamed: the whole JSON value, then its text.
  std::string WholeAnswer(const std::string& target) {
    web::Request& request = MakeRequest(target);
    auto service = framework::ServiceBase::Create<ServiceAgendamento>(factory_, ContextOf(request));
    db::Query& list = service->ListAll(request.Query(), true);
    Json content = Json::object();
    content["data"] = json::ToJsonArray(list);
    content["records"] = service->GetRecordCount();
    return web::JsonText(content);
  }

  std::unique_ptr<web::Response> Answer(const std::string& target) {
    auto response = std::make_unique<web::Response>();
    app_.Handle(MakeRequest(target), *response);
    return response;
  }

  size_t InUse() const { return manager_.Stats(data::ConnectionFactory::kAgendamentoName).in_use; }

  std::filesystem::path setup_file_ = db_.WriteSetupFile();
  data::ConnectionFactory factory_;
  web::App app_;
  std::vector<std::unique_ptr<web::Request>> requests_;  // they outlive the services made on them
};

TEST_F(AgendamentoListTest, TheProducedBodyIsTheWholeAnswerByteForByte) {
  const char* const kTargets[] = {"/agendamentos?ignore-pagination=S",
                                  "/agendamentos",
                                  "/agendamentos?limit=7&offset=3",
                                  "/agendamentos?ignore-pagination=S&sort=id_age,desc",
                                  "/agendamentos?ignore-pagination=S&ignore-recordcount=S",
                                  "/agendamentos?fields=id_age,eq,-1"};
  for (const std::string target : kTargets) {
    const std::string expected = WholeAnswer(target);
    const auto response = Answer(target);
    ASSERT_TRUE(response->HasBodyProducer()) << target;
    EXPECT_TRUE(response->HasJsonContent()) << target;
    Collected body;
    EXPECT_TRUE(response->Produce(body)) << target;
    EXPECT_EQ(body.Body(), expected) << target;
    EXPECT_EQ(response->ContentLength(), expected.size()) << target;
  }
  const Json whole = Json::parse(WholeAnswer(kTargets[0]));
  EXPECT_EQ(whole["data"].size(), static_cast<size_t>(kRows));
  EXPECT_EQ(whole["records"], kRows);
}

TEST_F(AgendamentoListTest, TheAnswerHoldsTheConnectionUntilItIsDestroyed) {
  const std::string target = "/agendamentos?ignore-pagination=S";
  const std::string expected = WholeAnswer(target);
  ASSERT_EQ(InUse(), 0u);
  for (const size_t accepted : {size_t{0}, size_t{1}, size_t{50}, SIZE_MAX}) {
    auto response = Answer(target);
    EXPECT_EQ(InUse(), 1u) << accepted;  // the route has returned; the answer still holds the service
    Collected body(accepted);
    EXPECT_EQ(response->Produce(body), accepted == SIZE_MAX) << accepted;
    EXPECT_EQ(expected.compare(0, body.Body().size(), body.Body()), 0) << accepted;
    EXPECT_EQ(InUse(), 1u) << accepted;
    response.reset();
    EXPECT_EQ(InUse(), 0u) << accepted;
  }
}

}  // namespace
}  // namespace api
