/*
 * Checks the text of a run-log row byte for byte, with no database or network. A row is the call's
 * lines from BuildCallBackText followed by either the error lines or the answer lines, so each
 * half must end in CR LF for the other to follow.
 */
#include "scheduling/run_log.h"

#include <gtest/gtest.h>

#include "scheduling/verbo_http.h"

namespace scheduling {
namespace {

TEST(RunLog, ErrorRowLinesEndInCrLf) {
  EXPECT_EQ(BuildCallBackText({.id = 7, .url = "http://h/x", .verbo = 1}) + RunLogErrorLines("falhou"),
            "ID: 7\r\nURL CallBack: http://h/x\r\nVerbo: POST\r\nErro: falhou\r\n");
}

TEST(RunLog, UrlLinesHideThePassword) {
  http::Response response;
  response.status_code = 200;
  // The "@" in the query must survive: only the one that closes the user information bounds the
  // password.
  EXPECT_EQ(BuildCallBackText({.id = 7, .url = "http://user:s3cr3t@h/x?a=@", .verbo = 0}) +
                RunLogAnswerLines(response, "http://user:s3cr3t@h/x?a=@&b=2"),
            "ID: 7\r\nURL CallBack: http://user:***@h/x?a=@\r\nVerbo: GET\r\nContent: \r\nStatus Code: 200\r\n"
            "URL Request: http://user:***@h/x?a=@&b=2\r\n");
}

TEST(RunLog, VerbLineNamesTheVerbOrShowsAnUnknownCode) {
  // 300 does not fit in a byte, so narrowing the code would show 44 instead.
  const std::pair<int, const char*> cases[] = {{0, "GET"},   {1, "POST"}, {2, "PUT"}, {3, "DELETE"},
                                               {4, "PATCH"}, {5, "5"},    {-1, "-1"}, {300, "300"}};
  for (const auto& [code, shown] : cases) {
    EXPECT_EQ(BuildCallBackText({.id = 1, .url = "u", .verbo = code}),
              std::string("ID: 1\r\nURL CallBack: u\r\nVerbo: ") + shown + "\r\n");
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
  // Six bytes kept against 2000 received is what brings in the cut line.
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
  // Five bytes are stored, but the count says 3 because the unfinished character is dropped first.
  // The 50 is in bytes, "ú" taking two, and ends just after "10".
  EXPECT_EQ(RunLogAnswerLines(response, "u").substr(0, 50), "Content: ok \r\nConteúdo cortado: guardados 3 de 10");
}

}  // namespace
}  // namespace scheduling
