// What the resources answer alike: keys in paths, lists written while their rows are read, and the failures of writes;
// and what their services are told of the request.
#pragma once

#include <memory>
#include <string>

#include "framework/rows.h"
#include "framework/service_base_context.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "response/response.h"

namespace api {

// Keys are whole numbers of the 64-bit range: any other text names no record, so it is answered as one that does
// not exist instead of reaching the database as a failed conversion.
bool IsKey(const std::string& text);

// Answers {"data":[...],"records":N} of a service's list, the rows written while they are read, one batch at a
// time, so that a whole table costs no more memory than a page. The answer holds the rows, and with them the service,
// its connection and its transaction, until it is written.
void AnswerList(web::Response& response, framework::Rows list);

// Answers 200 with the current record of `record` and its details; {} when there is none.
void AnswerRecord(web::Response& response, framework::Rows record);

// Answers the envelope of a write that failed (response::ResponseHandler); true when it did, and the handler stops.
bool AnswerFailure(web::Response& response, const response::Response& envelope);

// The context of the request's services: its query parameters, headers, "_token" cookie and checked token claims.
std::shared_ptr<framework::ServiceBaseContext> ContextOf(const web::Request& request);

}  // namespace api
