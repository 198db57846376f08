// The one mapping of exceptions to answers: client errors keep their text, anything else is logged and answered
// with the fixed text.
#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/status/status.h"
#include "platform/web/http_exception.h"

namespace web {
namespace {

// One row of the mapping: an exception and the status the response had before it, then the
// expected status, the expected body as serialized text and the texts expected in the log. An
// empty `logged` demands that nothing be logged.
struct Case {
  const char* name;
  std::exception_ptr error;
  int current_status;
  int status;
  const char* body;
  std::vector<std::string> logged;
  // GoogleTest finds this friend through argument-dependent lookup and prints the case's name
  // instead of its raw bytes.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class AnswerForTest : public ::testing::TestWithParam<Case> {};

TEST_P(AnswerForTest, AnswersAndLogs) {
  const Case& c = GetParam();
  std::vector<std::string> logged;
  // The callback copies each text into a string, since a string_view need not stay valid once the
  // callback returns.
  const ErrorAnswer answer =
      AnswerFor(c.error, c.current_status, [&](std::string_view text) { logged.emplace_back(text); });
  EXPECT_EQ(answer.status, c.status);
  // Comparing serialized text also fixes the order of the members: "error" comes after "code" and
  // before "hint".
  EXPECT_EQ(answer.content.dump(), c.body);
  EXPECT_EQ(logged, c.logged);
}

// E is deduced from the argument, so the stored exception keeps its concrete type, and Error(42)
// yields one that is no std::exception.
template <typename E>
std::exception_ptr Error(E error) {
  return std::make_exception_ptr(std::move(error));
}

// Only kFailed lets an earlier status through: with 403 already set it stays 403, with 200 it
// becomes 500. The other kinds tried against an earlier error ignore it: HttpException 404 over
// 409 gives 404, Invalid over 404 gives 400, and a logic_error over 404 gives 500. The last
// argument turns each name into a test name suffix, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, AnswerForTest,
    ::testing::Values(
        Case{"http_exception_with_every_member",
             Error(HttpException(422, "inválido").Type("t").Title("Título").Code(7).Hint("dica").Unit("u").Detail("d")),
             200,
             422,
             R"({"type":"t","title":"Título","code":7,"error":"inválido","hint":"dica","unit":"u","detail":"d"})",
             {}},
        Case{"http_exception_ignores_the_current_status",
             Error(HttpException(404, "Registro não encontrado")),
             409,
             404,
             R"({"error":"Registro não encontrado"})",
             {}},
        Case{"failure_told_to_the_client_without_a_prior_error_status",
             Error(status::Error(status::Kind::kFailed, "Não foi possível abrir o arquivo x")),
             200,
             500,
             R"({"error":"Não foi possível abrir o arquivo x"})",
             {}},
        Case{"failure_told_to_the_client_keeps_a_prior_error_status",
             Error(status::Error(status::Kind::kFailed, "Value 'user' not found")),
             403,
             403,
             R"({"error":"Value 'user' not found"})",
             {}},
        Case{"invalid_ignores_the_current_status",
             Error(status::Invalid("Token inválido")),
             404,
             400,
             R"({"error":"Token inválido"})",
             {}},
        Case{"not_found",
             Error(status::NotFound("Registro não encontrado")),
             200,
             404,
             R"({"error":"Registro não encontrado"})",
             {}},
        Case{"conflict",
             Error(status::Error(status::Kind::kConflict, "Uma chamada deste agendamento ainda não terminou")),
             200,
             409,
             R"({"error":"Uma chamada deste agendamento ainda não terminou"})",
             {}},
        Case{"unavailable",
             Error(status::Error(status::Kind::kUnavailable, "indisponível")),
             200,
             503,
             R"({"error":"indisponível"})",
             {}},
        Case{"unexpected_error_is_logged_and_hidden",
             Error(std::runtime_error("isc_dsql_error: Token unknown")),
             200,
             500,
             R"({"error":"Erro interno do servidor"})",
             {"isc_dsql_error: Token unknown"}},
        Case{"unexpected_error_ignores_a_prior_error_status",
             Error(std::logic_error("no field x")),
             404,
             500,
             R"({"error":"Erro interno do servidor"})",
             {"no field x"}},
        Case{"bad_alloc_is_unexpected",
             Error(std::bad_alloc()),
             200,
             500,
             R"({"error":"Erro interno do servidor"})",
             {"std::bad_alloc"}},
        Case{"non_std_exception",
             Error(42),
             200,
             500,
             R"({"error":"Erro interno do servidor"})",
             {"exceção desconhecida (não derivada de std::exception)"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The suite is not called AnswerForTest because GoogleTest does not let TEST and TEST_P share a
// suite name.
TEST(AnswerFor, AnswersWithoutALogAndWhenTheLogFails) {
  const auto error = std::make_exception_ptr(std::runtime_error("segredo"));
  // An empty log must not be called, and a log that throws must not replace the answer. Either way
  // "segredo" stays out of the body.
  for (const ErrorLog& log :
       {ErrorLog(), ErrorLog([](std::string_view) { throw std::runtime_error("disco cheio"); })}) {
    const ErrorAnswer answer = AnswerFor(error, 200, log);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.content.dump(), R"({"error":"Erro interno do servidor"})");
  }
}

}  // namespace
}  // namespace web
