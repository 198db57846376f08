// Turns an envelope with messages into the request's error answer: 400 with the JSON array of messages.
#pragma once

#include "platform/web/response.h"
#include "response/response.h"

namespace response {

class ResponseHandler {
 public:
  // The web response must outlive the handler.
  explicit ResponseHandler(web::Response& response) : response_(response) {}

  // Writes the 400 answer when the envelope holds any message (warnings and information count too) and says
  // whether it did.
  bool Failure(const Response& envelope);
  // The negation of Failure: false means the error answer has been written and the caller stops.
  bool Success(const Response& envelope) { return !Failure(envelope); }

 private:
  web::Response& response_;
};

}  // namespace response
