// The envelope's adding rules, its sentence form, and the 400 answer it makes.
#include "response/response.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "response/response_handler.h"

namespace response {
namespace {

using Json = nlohmann::ordered_json;

TEST(ResponseTest, NewEnvelopeIsValidAndEmpty) {
  const Response envelope;
  EXPECT_FALSE(envelope.HasMessages());
  EXPECT_TRUE(envelope.IsValid());
  // Without messages the value is null, not an empty array; the table below relies on this for its
  // rows that add nothing.
  EXPECT_TRUE(envelope.Messages().is_null());
  EXPECT_EQ(envelope.ToString(), "");
}

TEST(ResponseTest, AddingRules) {
  struct Case {
    const char* name;
    std::function<void(Response&)> add;
    Json expected;  // null: nothing was added
  };
  // A blank message, or a field name that is given but blank, drops the whole entry. Blankness is
  // only a test: what is kept is stored untrimmed, as " Atenção " and " f " show. The conditional
  // forms follow the same rule, so a true condition with a blank message adds nothing.
  const Case cases[] = {
      {"error", [](Response& r) { r.Error("Falhou"); }, Json::parse(R"([{"error":"Falhou"}])")},
      {"error with field", [](Response& r) { r.Error("Obrigatório", "DESCRICAO_AGE"); },
       Json::parse(R"([{"field":"DESCRICAO_AGE","error":"Obrigatório"}])")},
      {"warning", [](Response& r) { r.Warning(" Atenção "); }, Json::parse(R"([{"warning":" Atenção "}])")},
      {"warning with field", [](Response& r) { r.Warning("w", "f"); }, Json::parse(R"([{"field":"f","warning":"w"}])")},
      {"info", [](Response& r) { r.Info("i"); }, Json::parse(R"([{"info":"i"}])")},
      {"info with field", [](Response& r) { r.Info("i", " f "); }, Json::parse(R"([{"field":" f ","info":"i"}])")},
      {"blank message", [](Response& r) { r.Error(" \t\r\n"); }, nullptr},
      {"empty message", [](Response& r) { r.Info(""); }, nullptr},
      {"blank field name", [](Response& r) { r.Error("Falhou", "  "); }, nullptr},
      {"blank message with field", [](Response& r) { r.Warning(" ", "campo"); }, nullptr},
      {"if empty holds", [](Response& r) { r.WarningIfEmpty("  ", "vazio"); }, Json::parse(R"([{"warning":"vazio"}])")},
      {"if empty fails", [](Response& r) { r.WarningIfEmpty(" x ", "vazio"); }, nullptr},
      {"if not empty holds", [](Response& r) { r.WarningIfNotEmpty("x", "cheio"); },
       Json::parse(R"([{"warning":"cheio"}])")},
      {"if not empty fails", [](Response& r) { r.WarningIfNotEmpty("\t", "cheio"); }, nullptr},
      {"if true", [](Response& r) { r.WarningIfTrue(true, "t").WarningIfTrue(false, "f"); },
       Json::parse(R"([{"warning":"t"}])")},
      {"if false", [](Response& r) { r.WarningIfFalse(false, "f").WarningIfFalse(true, "t"); },
       Json::parse(R"([{"warning":"f"}])")},
      {"if true with blank message", [](Response& r) { r.WarningIfTrue(true, " "); }, nullptr},
      {"if assigned",
       [](Response& r) {
         // A const unique_ptr can be neither copied nor moved, so this row compiles only while
         // WarningIfAssigned takes its argument by reference. The raw null pointer beside it must
         // add nothing.
         const auto held = std::make_unique<int>(1);
         const int* none = nullptr;
         r.WarningIfAssigned(held, "a").WarningIfAssigned(none, "b");
       },
       Json::parse(R"([{"warning":"a"}])")},
      {"if not assigned",
       [](Response& r) {
         // Being assigned is about the pointer, not the value: a bare nullptr warns, the address
         // of a local does not.
         const int value = 1;
         r.WarningIfNotAssigned(nullptr, "a").WarningIfNotAssigned(&value, "b");
       },
       Json::parse(R"([{"warning":"a"}])")},
      {"order kept across kinds", [](Response& r) { r.Info("1").Error("2", "f").Warning("3"); },
       Json::parse(R"([{"info":"1"},{"field":"f","error":"2"},{"warning":"3"}])")},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh envelope, so messages do not carry over.
    Response envelope;
    c.add(envelope);
    EXPECT_EQ(envelope.Messages(), c.expected) << c.name;
    EXPECT_EQ(envelope.HasMessages(), !c.expected.is_null()) << c.name;
    // Any kind of message makes the envelope invalid, a mere info included.
    EXPECT_EQ(envelope.IsValid(), c.expected.is_null()) << c.name;
  }
}

TEST(ResponseTest, ToStringJoinsTrimmedTextsAsOneSentence) {
  struct Case {
    std::function<void(Response&)> add;
    const char* expected;
  };
  // Texts are trimmed and joined by a space, with a full stop added only where one is lacking: "A"
  // and "B" give "A. B", and so do "A." and "B". The last text gets none, existing stops are not
  // reduced ("A.." stays), and field names do not appear.
  const Case cases[] = {
      {[](Response& r) { r.Error("A").Error("B"); }, "A. B"},
      {[](Response& r) { r.Error("A.").Error("B"); }, "A. B"},
      {[](Response& r) { r.Error(" A ").Warning("B.", "f").Info(" C "); }, "A. B. C"},
      {[](Response& r) { r.Info("Só um."); }, "Só um."},
      {[](Response& r) { r.Error("A..").Error("B"); }, "A.. B"},
  };
  for (const auto& c : cases) {
    Response envelope;
    c.add(envelope);
    EXPECT_EQ(envelope.ToString(), c.expected);
  }
}

TEST(ResponseHandlerTest, MessagesBecomeThe400Answer) {
  struct Case {
    std::function<void(Response&)> add;
    const char* body;
  };
  // A warning alone is enough for a 400; no error is needed.
  const Case cases[] = {
      {[](Response& r) { r.Warning("Cuidado"); }, R"([{"warning":"Cuidado"}])"},
      {[](Response& r) { r.Error("Obrigatório", "descricao_age"); },
       R"([{"field":"descricao_age","error":"Obrigatório"}])"},
      {[](Response& r) { r.Error("e").Warning("w").Info("i"); }, R"([{"error":"e"},{"warning":"w"},{"info":"i"}])"},
  };
  for (const auto& c : cases) {
    Response envelope;
    c.add(envelope);
    const std::optional<Answer> answer = ResponseHandler::Failure(envelope);
    // The assertion has to stop the test here, because the lines below dereference the optional.
    ASSERT_TRUE(answer.has_value()) << c.body;
    EXPECT_EQ(answer->status, 400);
    // Comparing the dumped text also fixes the order of members, "field" before "error", and the
    // order in which messages were added.
    EXPECT_EQ(answer->content.dump(), c.body);
  }
}

TEST(ResponseHandlerTest, AnEnvelopeWithoutMessagesIsNoFailure) {
  EXPECT_FALSE(ResponseHandler::Failure(Response()).has_value());
  // The blank error is dropped on adding, so the envelope is still empty and there is no answer to
  // send.
  EXPECT_FALSE(ResponseHandler::Failure(Response().Error(" ")).has_value());
}

}  // namespace
}  // namespace response
