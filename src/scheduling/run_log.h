// The texts of the scheduler's run-log rows: lines, each ended by CR LF.
//   ID: <id>                     every row
//   URL CallBack: <url>          every row
//   Verbo: <GET|POST|...>        every row (the stored code in decimal when it names no verb)
//   Erro: <message>              an error row
//   Content: <answer body>       an answer row; a body cut at the request's cap is followed by a line that says so
//   Status Code: <status>        an answer row
//   URL Request: <url sent>      an answer row, query parameters included
// Both URL lines show a password in the URL as "***" (see http::RedactedUrl); the call itself goes to the real URL.
#pragma once

#include <string>
#include <string_view>

#include "data/execution_store.h"
#include "platform/http/response.h"

namespace scheduling {

// Lines 1-3, of `callback`'s schedule, URL and verb.
std::string BuildCallBackText(const data::CallBack& callback);
// The "Erro: " line.
std::string RunLogErrorLines(std::string_view error);
// The "Content: ", "Status Code: " and "URL Request: " lines, with the cut line after the content when the body
// was cut.
std::string RunLogAnswerLines(const http::Response& response, std::string_view request_url);

}  // namespace scheduling
