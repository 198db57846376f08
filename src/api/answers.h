// What the resources answer alike: keys in paths, lists written while their rows are read, and the failures of writes;
// and what their services are told of the request.
#pragma once

#include <memory>
#include <string>

#include "framework/service_base_cadastro.h"
#include "framework/service_base_context.h"
#include "platform/db/query.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "response/response.h"

namespace api {

// Keys are whole numbers of the 64-bit range: any other text names no record, so it is answered as one that does
// not exist instead of reaching the database as a failed conversion.
bool IsKey(const std::string& text);

// Opens `list` (prepared by the service's ListAll) and answers {"data":[...],"records":N}, the rows written while
// they are read, one batch at a time, so that a whole table costs no more memory than a page. The answer holds the
// service, and with it the connection and its transaction, until it is written.
void AnswerList(web::Response& response, std::shared_ptr<framework::ServiceBaseCadastro> service, db::Query& list);

// Answers the envelope of a write that failed (response::ResponseHandler); true when it did, and the handler stops.
bool AnswerFailure(web::Response& response, const response::Response& envelope);

// The context of the request's services: its query parameters, headers, "_token" cookie and checked token claims.
std::shared_ptr<framework::ServiceBaseContext> ContextOf(const web::Request& request);

}  // namespace api
