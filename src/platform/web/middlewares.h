// The standard middlewares of the pipeline.
#pragma once

#include <string>
#include <vector>

#include "platform/web/app.h"

namespace web {

// Parses JSON bodies of PUT, POST and PATCH and attaches them to the request; an unparsable body is answered 400
// "Invalid JSON" and nothing after it runs. Afterwards a JSON content becomes the body with its content type.
Middleware Jhonson(std::string charset = "UTF-8");

// Attaches raw bodies of the accepted content types; afterwards a stream content gets its download headers.
Middleware OctetStream(std::vector<std::string> accepted_types = {"application/octet-stream"});

// Turns exceptions of the later middlewares and handlers into JSON answers (AnswerFor), reporting unexpected ones to
// the app's error log.
Middleware HandleException();

}  // namespace web
