#include "scheduling/run_log.h"

#include <gtest/gtest.h>

#include "scheduling/verbo_http.h"

namespace scheduling {
namespace {

TEST(RunLog, ErrorRowLinesEndInCrLf) {
  EXPECT_EQ(RunLogCallBackLines(7, "http://h/x", 1) + RunLogErrorLines("falhou"),
            "ID: 7\r\nURL CallBack: http://h/x\r\nVerbo: POST\r\nErro: falhou\r\n");
}

TEST(RunLog, VerbLineNamesTheVerbOrShowsAnUnknownCode) {
  const std::pair<int, const char*> cases[] = {{0, "GET"},   {1, "POST"}, {2, "PUT"}, {3, "DELETE"},
                                               {4, "PATCH"}, {5, "5"},    {-1, "-1"}, {300, "300"}};
  for (const auto& [code, shown] : cases) {
    EXPECT_EQ(RunLogCallBackLines(1, "u", code), std::string("ID: 1\r\nURL CallBack: u\r\nVerbo: ") + shown + "\r\n");
    EXPECT_EQ(VerboFromCode(code).has_value(), code >= 0 && code <= 4) << code;
  }
}

TEST(RunLog, AnswerWithAnEmptyBodyKeepsItsContentLine) {
  http::Response response;
  response.status_code = 204;
  EXPECT_EQ(RunLogAnswerLines(response, "http://h/x?a=1&b=2"),
            "Content: \r\nStatus Code: 204\r\nURL Request: http://h/x?a=1&b=2\r\n");
}

TEST(RunLog, CutBodyIsFollowedByTheCutLine) {
  http::Response response;
  response.status_code = 200;
  response.body = "abcdef";
  response.body_bytes = 2000;
  EXPECT_EQ(RunLogAnswerLines(response, "u"),
            "Content: abcdef\r\nConteúdo cortado: guardados 6 de 2000 bytes recebidos\r\nStatus Code: 200\r\n"
            "URL Request: u\r\n");
}

TEST(RunLog, CutInsideACharacterLeavesThatCharacterOut) {
  http::Response response;
  response.status_code = 200;
  response.body = "ok \xE2\x82";  // the first two bytes of "€"
  response.body_bytes = 10;
  EXPECT_EQ(RunLogAnswerLines(response, "u").substr(0, 50), "Content: ok \r\nConteúdo cortado: guardados 3 de 10");
}

struct RepairCase {
  const char* name;
  std::string in;
  std::string out;
};

class Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Repair, ReplacesWhatIsNotUtf8) {
  EXPECT_EQ(RepairUtf8(GetParam().in), GetParam().out);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(Table, Repair,
                         testing::Values(RepairCase{"Ascii", "ID: 1\r\n", "ID: 1\r\n"},
                                         RepairCase{"ValidMultibyte", "ação € 𝄞", "ação € 𝄞"},
                                         RepairCase{"Latin1Byte", "a\xE7\xE3o", "a" + kFffd + kFffd + "o"},
                                         RepairCase{"LoneContinuation", "\x80x", kFffd + "x"},
                                         RepairCase{"Overlong", "\xC0\xAF", kFffd + kFffd},
                                         RepairCase{"Surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                                         RepairCase{"BeyondUnicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                                         RepairCase{"TruncatedAtEnd", "x\xE2\x82", "x" + kFffd + kFffd},
                                         RepairCase{"NulKept", std::string("a\0b", 3), std::string("a\0b", 3)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scheduling
